#!/usr/bin/env python3
"""The unit tests built for Windows, run under Wine.

    wine_unit_e2e.py TESTS_DIR

Runs every *_test.exe in TESTS_DIR (scripts/build-windows --tests puts them
in build-windows/tests) in one fresh Wine prefix and a private X session
(harness.x11): the Win32 backend's tests open its real window and its drawing
back ends. Prints "PASS name" or "FAIL name: why" per executable,
with GoogleTest's lines of any test that failed, and "N passed, M failed";
non-zero status on failure.
"""
import glob
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import gtest, runner, x11  # noqa: E402
from harness.outcomes import check  # noqa: E402
from harness.wine import WinePrefix  # noqa: E402

WATCHDOG_S = 600
EXE_TIMEOUT_S = 300  # a minute or two each beside two busy loops


def run_exe(prefix, session, exe):
    env = dict(session.env, **prefix.env, WINEDEBUG="-all")
    # Whatever of the prefix hangs is ended.
    gtest.run([prefix.wine, exe], env, EXE_TIMEOUT_S, on_timeout=lambda: prefix.wineserver("-k"))


def body(run, folder):
    exes = sorted(glob.glob(os.path.join(folder, "*_test.exe")))
    check(exes, f"no *_test.exe in {folder} (run scripts/build-windows --tests first)")
    # Room for the window at twice the scale (a monitor change is among the cases).
    with WinePrefix(audio=False) as prefix, x11.XSession(size=(2560, 1600)) as session:
        run.cases([(os.path.basename(exe), lambda exe=exe: run_exe(prefix, session, exe)) for exe in exes])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    folder = os.path.abspath(sys.argv[1])
    sys.exit(runner.main(lambda run: body(run, folder), WATCHDOG_S, ("Xvfb", "openbox")))
