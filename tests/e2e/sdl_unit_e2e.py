#!/usr/bin/env python3
"""The unit test executables of the SDL backend, run on each window system.

    sdl_unit_e2e.py TEST_EXECUTABLE... [--key-client=KEY_CLIENT]

Runs the GoogleTest executables (the SDL backend's own tests, which open its
real window) in a private X session (harness.x11: Xvfb and openbox) and,
given the Wayland tests' client (build/tests/wayland_test_client), once
more on a private headless sway (harness.wayland). Prints "PASS name" or
"FAIL name: why" per executable and window system, with GoogleTest's lines
of any test that failed, and "N passed, M failed"; non-zero status on
failure.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import gtest, runner, wayland, x11  # noqa: E402

WATCHDOG_S = 220
EXE_TIMEOUT_S = 60


def cases(exes, session, where):
    return [(f"{os.path.basename(exe)} on {where}", lambda exe=exe: gtest.run([exe], session.env, EXE_TIMEOUT_S))
            for exe in exes]


def body(run, exes, key_client):
    with x11.XSession() as session:
        run.cases(cases(exes, session, "x11"))
    if key_client:
        with wayland.WaylandSession(key_client) as session:
            run.cases(cases(exes, session, "wayland"))


if __name__ == "__main__":
    exes = [os.path.abspath(a) for a in sys.argv[1:] if not a.startswith("--key-client=")]
    clients = [os.path.abspath(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--key-client=")]
    if not exes:
        sys.exit(__doc__.split("\n\n")[1])
    sys.exit(runner.main(lambda run: body(run, exes, clients[0] if clients else None), WATCHDOG_S,
                         ("Xvfb", "openbox")))
