#!/usr/bin/env python3
"""A unit test executable of the SDL backend, run in a private X session.

    x11_unit_e2e.py TEST_EXECUTABLE

Runs the GoogleTest executable (the SDL backend's own tests, which open its
real window) with the DISPLAY of a private X session (harness.x11: Xvfb
and openbox). Prints "PASS name" or "FAIL name: why", with GoogleTest's
lines of any test that failed, and "N passed, M failed"; non-zero status on
failure.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import gtest, runner, x11  # noqa: E402

WATCHDOG_S = 170
EXE_TIMEOUT_S = 120


def body(run, exe):
    with x11.XSession() as session:
        run.cases([(os.path.basename(exe), lambda: gtest.run([exe], session.env, EXE_TIMEOUT_S))])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    exe = os.path.abspath(sys.argv[1])
    sys.exit(runner.main(lambda run: body(run, exe), WATCHDOG_S, ("Xvfb", "openbox")))
