#!/usr/bin/env python3
"""A game controller, end to end, on the Linux build in a private X session.

    pad_e2e.py PATH/TO/twindial PATH/TO/libevdev_pad.so

The kernel here offers no way to make an input device (no /dev/uinput), so
the pad is a named pipe that SDL's own Linux joystick driver opens as the
pad's event node (SDL_JOYSTICK_DEVICE), with evdev_pad.c loaded into the
program (LD_PRELOAD) answering the node's requests as the kernel would
(harness.pad). The program, SDL's driver and its mapping are the real ones.
Runs the cases of harness/cases/pad.py: a quarter circle of the left stick,
the D-pad, Y's shake, Back's notice closed by A. Prints "PASS name" or
"FAIL name: why" per case and "N passed, M failed"; non-zero status on
failure.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import runner, x11  # noqa: E402
from harness.cases.pad import PadCases  # noqa: E402
from harness.outcomes import check  # noqa: E402
from harness.pad import EvdevPad  # noqa: E402

WATCHDOG_S = 110


def body(run, exe, shim):
    check(os.access(exe, os.X_OK), f"{exe} is not an executable")
    check(os.path.isfile(shim), f"no {shim}")
    with EvdevPad(shim) as pad, x11.XSession() as x:
        run.cases(PadCases(lambda env: x.start([exe], env=env), pad).cases())


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    exe, shim = (os.path.abspath(a) for a in sys.argv[1:])
    sys.exit(runner.main(lambda run: body(run, exe, shim), WATCHDOG_S, x11.TOOLS))
