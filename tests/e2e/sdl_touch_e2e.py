#!/usr/bin/env python3
"""The SDL backend's touch translation on a real X display: runs its test
program (tests/unit/sdl_touch_test.cpp, GoogleTest) in an X session of its
own.

    sdl_touch_e2e.py PATH/TO/sdl_touch_test

Touch cannot be typed into Xvfb; the program puts SDL's own finger events
into SDL's queue, as its touch-screen driver does, and reads what reaches
the knobs. Prints "PASS name" or "FAIL name: why" and "N passed, M failed".
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import runner, x11  # noqa: E402
from harness.outcomes import check  # noqa: E402


def touch_reaches_the_knobs(session, exe):
    r = subprocess.run([exe, "--gtest_brief=1"], env=session.env, stdin=subprocess.DEVNULL, capture_output=True,
                       text=True, timeout=60)
    failures = [line for line in r.stdout.splitlines() if "Failure" in line or "FAILED" in line]
    check(r.returncode == 0, f"status {r.returncode}: {' | '.join(failures) or r.stderr.strip()[-300:]}")


def body(run, exe):
    with x11.XSession() as session:
        run.cases([("sdl_finger_events_turn_the_knobs", lambda: touch_reaches_the_knobs(session, exe))])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: sdl_touch_e2e.py PATH/TO/sdl_touch_test")
    exe = os.path.abspath(sys.argv[1])
    sys.exit(runner.main(lambda run: body(run, exe), 120, tools=x11.TOOLS))
