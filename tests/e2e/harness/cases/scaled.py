"""The toy at twice its size, as on a desktop at 200%: every Screen pixel a
2x2 block of one colour. (numpy: run with Debian's /usr/bin/python3.)

The scale suite (scale_e2e.py) holds the X desktop at 192 dpi to it; the
Wayland suite holds an output at scale 2 to it.
"""
import numpy as np

from harness.outcomes import check
from harness.toy_header import toy

TOY = toy()
SCREEN = (TOY.width, TOY.height)


def pixels(img):
    return np.frombuffer(img.data, np.uint8).reshape(img.h, img.w, 3)


def check_twice_as_large(shown, saved):
    """A window picture at 200%: every Screen pixel a 2x2 block of one colour, the Screen's own."""
    check(shown.shape == (2 * SCREEN[1], 2 * SCREEN[0], 3), f"the window is {shown.shape[1]}x{shown.shape[0]}")
    blocks = shown.reshape(SCREEN[1], 2, SCREEN[0], 2, 3)
    check((blocks == blocks[:, :1, :, :1]).all(), "a Screen pixel is not a 2x2 block of one colour")
    check(np.array_equal(shown[::2, ::2], saved), "the window downsampled 2x differs from the snapshot")
