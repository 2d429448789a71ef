#!/usr/bin/env python3
"""The program without a display it can use: one line on standard error that says so, status 1.

    no_display_e2e.py PATH/TO/twindial

It must neither run unseen nor wait. Prints "PASS name" or "FAIL name: why"
per case and "N passed, M failed"; the exit status is non-zero if any case
failed.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import runner  # noqa: E402
from harness.outcomes import Failure, check  # noqa: E402

# name, environment changes (None removes a variable), what the one line must name
CASES = [
    ("no_display_variable", {"DISPLAY": None, "WAYLAND_DISPLAY": None}, "DISPLAY"),
    ("unreachable_display", {"DISPLAY": ":1999", "WAYLAND_DISPLAY": None}, "display"),
]


def case(exe, changes, names):
    env = dict(os.environ)
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value

    def run():
        try:
            r = subprocess.run([exe], env=env, cwd=os.path.dirname(exe), stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within 15 s")
        lines = r.stderr.splitlines()
        check(r.returncode == 1, f"exit status {r.returncode}, not 1")
        check(len(lines) == 1, f"{len(lines)} lines on standard error, not one: {r.stderr!r}")
        check(lines[0].startswith("twindial: ") and names in lines[0],
              f"the line does not say the display is missing: {lines[0]!r}")
    return run


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: no_display_e2e.py PATH/TO/twindial")
    exe = os.path.abspath(sys.argv[1])
    sys.exit(runner.main(lambda run: run.cases([(name, case(exe, c, n)) for name, c, n in CASES]), 60))
