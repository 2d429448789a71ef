"""A game controller for a program whose SDL reads controllers on Linux (the
Linux build, and Wine's SDL bus beneath the Windows build): a named pipe that
SDL's own Linux joystick driver opens as a pad's event node, through SDL's
setting SDL_JOYSTICK_DEVICE, with evdev_pad (tests/e2e/evdev_pad.c, loaded
into the program by LD_PRELOAD) answering the node's requests as the kernel
would. The pad's sticks and buttons are set by writing the kernel's input
events into the pipe.

    with EvdevPad(build/tests/libevdev_pad.so) as pad:
        prog = session.start([exe], env=pad.env)
        pad.circle("left", -90, 0)       # a quarter circle clockwise, up to right
"""
import math
import os
import shutil
import struct
import tempfile
import time

from harness.processes import Opened

EV_SYN, EV_KEY, EV_ABS = 0x00, 0x01, 0x03
SYN_REPORT = 0
ABS = {"left": (0x00, 0x01), "right": (0x03, 0x04)}  # ABS_X, ABS_Y; ABS_RX, ABS_RY
HAT = (0x10, 0x11)  # ABS_HAT0X, ABS_HAT0Y: the D-pad
BUTTONS = {"a": 0x130, "b": 0x131, "x": 0x133, "y": 0x134, "back": 0x13a, "start": 0x13b}


class EvdevPad(Opened):
    """`.env` holds what the program is started with; `.path` is the pipe."""

    def __init__(self, shim):
        self.shim = os.path.abspath(shim)
        self.folder = self.path = None
        self.fd = None
        self.env = {}

    def open(self):
        self.folder = tempfile.mkdtemp(prefix="twindial-pad-")
        self.path = os.path.join(self.folder, "event-pad")
        os.mkfifo(self.path)
        # Held open for writing, so that SDL's opening it for reading does not wait for a writer.
        self.fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK)
        self.env = {"SDL_JOYSTICK_DEVICE": self.path, "LD_PRELOAD": self.shim}

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def _send(self, *events):
        now = time.time()
        sec, usec = int(now), int((now % 1) * 1e6)
        records = [struct.pack("qqHHi", sec, usec, t, c, v) for t, c, v in (*events, (EV_SYN, SYN_REPORT, 0))]
        os.write(self.fd, b"".join(records))

    def stick(self, which, x, y):
        """The stick at (x, y), x right and y down, -1 to 1."""
        ax, ay = ABS[which]
        self._send((EV_ABS, ax, round(max(-1, min(1, x)) * 32767)), (EV_ABS, ay, round(max(-1, min(1, y)) * 32767)))

    def button(self, name, down):
        self._send((EV_KEY, BUTTONS[name], 1 if down else 0))

    def press(self, name, seconds=0.1):
        """A button pressed and released as a finger does: held for a moment, longer than a program
        that polls its controllers (XInput) takes between two looks."""
        self.button(name, True)
        time.sleep(seconds)
        self.button(name, False)

    def dpad(self, x, y):
        """The D-pad held that way (-1, 0 or 1 on each axis)."""
        self._send((EV_ABS, HAT[0], x), (EV_ABS, HAT[1], y))

    def circle(self, which, start, end, step=10, pause=0.02, seen=None):
        """The stick pushed all the way out at `start` degrees clockwise from right as the player sees it
        (up is -90), moved round to `end` in steps of at most `step` degrees, `pause` seconds apart, and
        let go to its centre. `seen(degrees)`, if given, is called after each step with the degrees
        turned so far and returns once the program has shown them: a program reading the pad late
        (a busy machine, Wine's bus between) then still sees every step before the stick is let go."""
        n = max(1, math.ceil(abs(end - start) / step))
        for i in range(n + 1):
            a = math.radians(start + (end - start) * i / n)
            self.stick(which, math.cos(a), math.sin(a))
            time.sleep(pause)
            if seen:
                seen(abs(end - start) * i / n)
        self.stick(which, 0, 0)
