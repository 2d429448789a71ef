#!/usr/bin/env python3
"""A unit test executable of the SDL backend, run on each window system.

    sdl_unit_e2e.py TEST_EXECUTABLE [KEY_CLIENT]

Runs the GoogleTest executable (the SDL backend's own tests, which open its
real window) in a private X session (harness.x11: Xvfb and openbox) and,
given the Wayland tests' client (build/tests/wayland_test_client), once
more on a private headless sway (harness.wayland). Prints "PASS name" or
"FAIL name: why" per window system, with GoogleTest's lines of any test
that failed, and "N passed, M failed"; non-zero status on failure.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import gtest, runner, wayland, x11  # noqa: E402

WATCHDOG_S = 170
EXE_TIMEOUT_S = 60


def body(run, exe, key_client):
    with x11.XSession() as session:
        run.cases([("x11", lambda: gtest.run([exe], session.env, EXE_TIMEOUT_S))])
    if key_client:
        with wayland.WaylandSession(key_client) as session:
            run.cases([("wayland", lambda: gtest.run([exe], session.env, EXE_TIMEOUT_S))])


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.split("\n\n")[1])
    exe = os.path.abspath(sys.argv[1])
    key_client = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else None
    sys.exit(runner.main(lambda run: body(run, exe, key_client), WATCHDOG_S, ("Xvfb", "openbox")))
