#!/usr/bin/env python3
"""End-to-end test of the toy on a scaled desktop, in a private X session (harness.x11).

    scale_e2e.py [--linux PATH/TO/twindial] [--windows PATH/TO/twindial.exe]

The desktop's scale is Xft.dpi in the X resource database (xrdb -merge), as
GNOME, KDE and Xfce set it, for the Linux build, and the LogPixels of a
Wine prefix for the Windows build. At 200% the window is twice as large and every
Screen pixel is a 2x2 block of one colour; at 150% every window pixel is the
Screen pixel it lies on (nearest neighbour); a screen too small for the
scaled window gets the largest window that fits, never one smaller than the
Screen; the snapshot is the Screen whatever the scale. Prints "PASS name" or
"FAIL name: why" per case and "N passed, M failed"; non-zero status on failure.
"""
import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import runner, x11  # noqa: E402
from harness.cases.scaled import SCREEN, check_twice_as_large, nearest, pixels  # noqa: E402
from harness.images import Image  # noqa: E402
from harness.outcomes import check  # noqa: E402
from harness.wine import BACK_ENDS, WinePrefix  # noqa: E402

WATCHDOG_S = 240


class Linux:
    """The Linux build; the desktop's scale is Xft.dpi in the X resource database."""
    box_scales = True  # GTK's box follows the scale
    other_back_ends = ()
    frame_slack = (0, 0)  # the frame it sizes for is the window manager's

    def __init__(self, exe):
        self.exe = exe

    @contextlib.contextmanager
    def desktop(self, dpi, screen):
        with x11.XSession(size=screen) as x:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True, env=x.env, check=True,
                           timeout=10)
            yield x

    def start(self, x, folder, off=()):
        return x.start([shutil.copy(self.exe, os.path.join(folder, "twindial"))])


class Windows:
    """The Windows build under Wine; the desktop's scale is the prefix's LogPixels. (Wine's own
    message box grows its text with it but not its frame, so its size is not held to the scale.)"""
    box_scales = False
    # It sizes its window for the frame Windows draws at that DPI (some 8 pixels wide and 50 high at
    # 192), not for the window manager's, which Wine puts around it instead.
    frame_slack = (16, 64)
    # The drawing back ends after Direct3D 9, each forced by turning off the DLLs before it.
    other_back_ends = tuple((b.name.lower().replace(" ", "_"), b.off) for b in BACK_ENDS[1:])

    def __init__(self, exe, prefix):
        self.exe, self.prefix = exe, prefix

    @contextlib.contextmanager
    def desktop(self, dpi, screen):
        self.prefix.set_logpixels(dpi)
        with x11.XSession(size=screen, env=self.prefix.env) as x:
            yield x

    def start(self, x, folder, off=()):
        return x.start([self.prefix.wine, shutil.copy(self.exe, folder)], env=self.prefix.dlls_off(off), timeout=60)


class Toy:
    """The program copied into a folder of its own (it saves beside itself) and started."""

    def __init__(self, system, session, work, off=()):
        self.x = session
        self.folder = tempfile.mkdtemp(dir=work)
        os.mkdir(os.path.join(self.folder, "current_save"))
        self.prog = system.start(session, self.folder, off)
        self.prog.activate()
        # Where the scaled window is too large for the screen with its frame, the program makes it
        # smaller once the frame is known.
        self.prog.settle_geometry()

    @property
    def client(self):
        return self.prog.w, self.prog.h

    def draw(self):
        """A line right, then down."""
        self.prog.hold("Right", 0.4)
        self.prog.hold("Down", 0.3)

    def snapshot(self):
        """Enter's snapshot, its notice dismissed: the window as it was and the file's pixels."""
        shown = self.prog.settled()
        box = self.prog.notice("Return")
        box_size = self.x.geometry(box)[2:]
        self.prog.dismiss_notice()
        saved = Image.load("png:" + os.path.join(self.folder, "current_save", "save.bmp"))
        check((saved.w, saved.h) == SCREEN, f"the snapshot is {saved.w}x{saved.h}, not the Screen's size")
        return pixels(shown), pixels(saved), box_size

    def quit(self):
        self.prog.notice("Escape")
        self.prog.dismiss_notice()
        status = self.prog.wait_exit(10)
        check(status == 0, f"exit status {status}")


class Cases:
    def __init__(self, system, work):
        self.system, self.work = system, work
        self.box_at_96 = None

    @contextlib.contextmanager
    def toy(self, dpi, screen=(2560, 1600), off=()):
        with self.system.desktop(dpi, screen) as x:
            yield Toy(self.system, x, self.work, off)

    def at_96_nothing_changes(self):
        with self.toy(96) as toy:
            check(toy.client == SCREEN, f"client area {toy.client}")
            check((toy.prog.x, toy.prog.y) == (2560 // 2 - 400, 1600 // 2 - 300), "not centred")
            toy.draw()
            shown, saved, self.box_at_96 = toy.snapshot()
            check(np.array_equal(shown, saved), "the window differs from the snapshot")
            toy.quit()

    def at_192_twice_as_large_and_sharp(self, off=()):
        with self.toy(192, off=off) as toy:
            check(toy.client == (1600, 1200), f"client area {toy.client}, not 1600x1200")
            check((toy.prog.x, toy.prog.y) == (2560 // 2 - 800, 1600 // 2 - 600), "not centred")
            first = pixels(toy.prog.first_picture())
            toy.draw()
            shown, saved, box = toy.snapshot()
            check(not np.array_equal(shown, first), "held arrows drew nothing")
            check_twice_as_large(shown, saved)
            if self.system.box_scales and self.box_at_96 is not None:
                check(box[0] >= 1.9 * self.box_at_96[0] and box[1] >= 1.9 * self.box_at_96[1],
                      f"the notice box is {box[0]}x{box[1]} at 192 dpi, {self.box_at_96} at 96: not scaled")
            toy.quit()

    def at_144_nearest_neighbour(self):
        with self.toy(144) as toy:
            check(toy.client == (1200, 900), f"client area {toy.client}, not 1200x900")
            toy.draw()
            shown, saved, _ = toy.snapshot()
            foreign = {tuple(c) for c in np.unique(shown.reshape(-1, 3), axis=0)} - \
                {tuple(c) for c in np.unique(saved.reshape(-1, 3), axis=0)}
            check(not foreign, f"{len(foreign)} colours the Screen does not hold, e.g. {sorted(foreign)[:3]}")
            check(np.array_equal(shown, nearest(saved, (1200, 900))),
                  "a window pixel is not the Screen pixel it lies on")
            toy.quit()

    def too_small_a_screen_gets_the_largest_window_that_fits(self):
        with self.toy(192, (1280, 1024)) as toy:
            (w, h), p, x = toy.client, toy.prog, toy.x
            check(w * 3 == h * 4, f"client area {w}x{h} is not 4:3")
            check(w >= 800 and h >= 600, f"client area {w}x{h} is smaller than the Screen")
            extents = x.prop(p.window, "_NET_FRAME_EXTENTS").split("=")[-1]
            left, right, top, bottom = (int(v) for v in extents.split(","))
            check(p.x - left >= 0 and p.y - top >= 0 and p.x + w + right <= 1280 and p.y + h + bottom <= 1024,
                  f"the window, {w}x{h} at {p.x},{p.y} with its frame, leaves the 1280x1024 screen")
            # The Screen's shape one step (4x3) larger would not fit beside the frame.
            slack_w, slack_h = self.system.frame_slack
            check(w + 4 + left + right + slack_w > 1280 or h + 3 + top + bottom + slack_h > 1024,
                  f"{w}x{h}: a larger window fits")
            shown, saved, _ = toy.snapshot()
            check(np.array_equal(shown, nearest(saved, (w, h))), "a window pixel is not the Screen pixel it lies on")
            toy.quit()

    def cases(self):
        return [(f.__name__, f) for f in (
            self.at_96_nothing_changes,
            self.at_192_twice_as_large_and_sharp,
            self.at_144_nearest_neighbour,
            self.too_small_a_screen_gets_the_largest_window_that_fits,
        )] + [(f"at_192_through_{name}", lambda off=off: self.at_192_twice_as_large_and_sharp(off))
              for name, off in self.system.other_back_ends]


def body(run, linux, windows):
    if linux:
        exe = os.path.abspath(linux)
        check(os.access(exe, os.X_OK), f"{exe} is not an executable")
        run.cases(Cases(Linux(exe), run.work).cases())
    if windows:
        exe = os.path.abspath(windows)
        check(os.path.isfile(exe), f"no {exe}")
        with WinePrefix(audio=False) as prefix:
            run.cases([(f"windows: {name}", case) for name, case in Cases(Windows(exe, prefix), run.work).cases()])


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="The toy on a scaled desktop.")
    parser.add_argument("--linux", help="the Linux build")
    parser.add_argument("--windows", help="the Windows build, run under Wine")
    args = parser.parse_args()
    if not args.linux and not args.windows:
        parser.error("give --linux, --windows or both")
    sys.exit(runner.main(lambda run: body(run, args.linux, args.windows), WATCHDOG_S, x11.TOOLS + ("xrdb",)))
