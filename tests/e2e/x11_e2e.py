#!/usr/bin/env python3
"""End-to-end test of the real twindial program in a private Xvfb with openbox.

    x11_e2e.py PATH/TO/twindial [SCREENSHOT.png]
    x11_e2e.py --fresh-keys PATH/TO/twindial

Starts its own X session (harness.x11), runs the program from a fresh working
directory, types keys and reads the window back as pixels. The first form
runs the cases of what a user sees and does (harness/cases/desktop.py);
--fresh-keys runs the cases of key presses the program must not lose: right
after focus comes back, and on the numeric keypad
(harness/cases/fresh_keys.py). Prints "PASS name" or "FAIL name: why" per
case and ends with "N passed, M failed"; the exit status is non-zero if any
case failed. Every wait is bounded, and a watchdog ends the whole run.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import runner, x11  # noqa: E402
from harness.cases.desktop import DesktopCases  # noqa: E402
from harness.cases.fresh_keys import FreshKeyCases  # noqa: E402
from harness.outcomes import check  # noqa: E402

SCREEN = (1280, 1024)
WATCHDOG_S = 170


def body(run, exe, shot, fresh):
    check(os.access(exe, os.X_OK), f"{exe} is not an executable")
    with x11.XSession(size=SCREEN) as x:
        if fresh:
            run.cases(FreshKeyCases(x, exe, run.work).cases())
        else:
            run.cases(DesktopCases(x, exe, shot).cases())


if __name__ == "__main__":
    fresh = "--fresh-keys" in sys.argv[1:]
    args = [a for a in sys.argv[1:] if a != "--fresh-keys"]
    if len(args) not in (1, 2) or (fresh and len(args) != 1):
        sys.exit(__doc__.split("\n\n")[1])
    exe = os.path.abspath(args[0])
    shot = os.path.abspath(args[1]) if len(args) == 2 else os.path.join(os.path.dirname(exe), "e2e-screenshot.png")
    sys.exit(runner.main(lambda run: body(run, exe, shot, fresh), WATCHDOG_S, x11.TOOLS + ("xmessage", "import")))
