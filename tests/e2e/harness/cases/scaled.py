"""The toy enlarged, as on a scaled desktop: at 200% every Screen pixel a 2x2
block of one colour; at a fractional scale every window pixel the Screen
pixel it lies on (nearest neighbour). (numpy: run with Debian's
/usr/bin/python3.)

The scale suite (scale_e2e.py) holds the X desktop at 192 and 144 dpi to
them; the Wayland suite holds an output at scale 2, and KWin's at 1.5, to
them.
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


def nearest(picture, size):
    """The Screen-sized picture each window pixel of `size` shows: (x * 800 // w, y * 600 // h)."""
    w, h = size
    cols = np.arange(w) * SCREEN[0] // w
    rows = np.arange(h) * SCREEN[1] // h
    return picture[rows][:, cols]


def check_whole_blocks(shown):
    """A window picture larger than the Screen made of whole blocks of device pixels, one colour each,
    laid out as nearest neighbour lays them: no colour blended in. The Screen it shows is read from
    the first device pixel of each block; returned."""
    h, w = shown.shape[:2]
    cols = -(-np.arange(SCREEN[0]) * w // SCREEN[0])  # the first device pixel of each block: ceil(i * w / 800)
    rows = -(-np.arange(SCREEN[1]) * h // SCREEN[1])
    screen = shown[rows][:, cols]
    wrong = int((shown != nearest(screen, (w, h))).any(axis=2).sum())
    check(not wrong, f"{wrong} window pixels are not the colour of the block they lie in")
    return screen
