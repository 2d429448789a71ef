"""The first moment of the toy's window on the screen: grabbed every 20 ms
from the program's start, with a plain coloured window behind it
(harness.backdrop), until its client area has shown the toy's whole first
picture at its place and stood still.

    with Backdrop(session, BACKDROP):
        start = watch(session, exe)
    start.wrong                      # [(seconds, what stood there)] of the grabs that showed anything else
    start.appeared_s, start.right_s, start.wrong_s

The window is on the screen from the first grab in which it shows as large
as it ends up (its frame with the client area): a compositing window
manager may grow it into place first (Mutter zooms a new window in over a
quarter of a second), which is its own drawing. From then on no grab may
show black or what is behind in the client area (where the window ends
up), nor anything of the window outside the place where it ends up: the
window at a second place. Pixels the window manager blends as it fades a
window in are told, not held against it; the frame may change meanwhile
(its title bar drawn active).
"""
import time

import numpy as np

from harness.cases.drawing import check_first_picture
from harness.images import Image
from harness.outcomes import Failure, check, poll
from harness.program import Program
from harness.toy_header import toy
from harness.xlib import ShmGrabber

TOY = toy()
BACKDROP = (0, 160, 160)  # no pixel of the toy has it
INTERVAL_S = 0.02
MARGIN = 80  # pixels watched around the client area: the frame, or the window at another place
QUIET_S = 1.0  # once right, how long the picture must stand still to count as settled


class Start:
    """One watched start: the grabs that differ from the one before, with their seconds from the start."""

    def __init__(self, box, client, before, frames):
        self.box, self.client, self.before, self.frames = box, client, before, frames
        self.appeared_s = self.right_s = None
        self.wrong, self.wrong_s, self.picture = [], 0.0, None
        self.never = None  # why the client area never came right where the window stays
        self._judge()

    def pixels(self, raw):
        _, _, w, h = self.box
        return np.frombuffer(raw, np.uint8).reshape(h, w, 4)[:, :, 2::-1]  # red, green, blue

    def image(self, raw, box=None):
        px = self.pixels(raw)
        if box:
            x0, y0, x1, y1 = box
            px = px[y0:y1 + 1, x0:x1 + 1]
        return Image(px.shape[1], px.shape[0], np.ascontiguousarray(px).tobytes())

    def _judge(self):
        before = self.pixels(self.before)
        cx, cy = self.client
        inside = (slice(cy, cy + TOY.height), slice(cx, cx + TOY.width))
        last = self.pixels(self.frames[-1][1])
        self.picture = self.image(self.frames[-1][1], (cx, cy, cx + TOY.width - 1, cy + TOY.height - 1))
        try:
            check_first_picture(self.picture, "where the window stays")
        except Failure as e:
            self.never = f"{e} at the end, {self.frames[-1][0]:.2f} s after the start"
            return
        ys, xs = np.nonzero((last != before).any(axis=2))
        self.place = (xs.min(), ys.min(), xs.max(), ys.max())  # the window with its frame, where it stays
        outside = np.ones(before.shape[:2], bool)
        outside[self.place[1]:self.place[3] + 1, self.place[0]:self.place[2] + 1] = False
        want = last[inside]
        size = (self.place[2] - self.place[0], self.place[3] - self.place[1])
        for i, (t, raw) in enumerate(self.frames):
            px = self.pixels(raw)
            shown = (px != before).any(axis=2)
            if self.appeared_s is None:
                ys, xs = np.nonzero(shown)
                if not len(xs) or (xs.max() - xs.min(), ys.max() - ys.min()) != size:
                    continue
                self.appeared_s = t
            why = []
            client = px[inside]
            black = int((client == 0).all(axis=2).sum())
            through = int((client == before[inside]).all(axis=2).sum())
            if black or through:
                other = int((client != want).any(axis=2).sum()) - black - through
                why.append("the client area showed " + ", ".join(
                    f"{n} {what}" for n, what in ((black, "black pixels"), (through, "pixels of what is behind"),
                                                  (other, "other pixels not of its picture")) if n))
            if (shown & outside).any():
                ys, xs = np.nonzero(shown)
                x0, y0 = self.box[0], self.box[1]
                why.append(f"the window stood at x {xs.min() + x0}-{xs.max() + x0}, y {ys.min() + y0}-{ys.max() + y0}, "
                           f"not where it stays (x {self.place[0] + x0}-{self.place[2] + x0}, "
                           f"y {self.place[1] + y0}-{self.place[3] + y0})")
            if why:
                until = self.frames[i + 1][0] if i + 1 < len(self.frames) else t
                self.wrong.append((t, "; ".join(why), raw))
                self.wrong_s += until - t
            elif self.right_s is None and np.array_equal(client, want):
                self.right_s = t

    def save(self, path_stem):
        """The first wrong grab and the last one, as PNG files; their paths."""
        paths = []
        for name, raw in (("first-wrong", self.wrong[0][2] if self.wrong else None), ("last", self.frames[-1][1])):
            if raw is not None:
                path = f"{path_stem}-{name}.png"
                self.image(raw).save_png(path)
                paths.append(path)
        return paths

    def told(self):
        """What the wrong grabs showed, in a line."""
        return "; ".join(f"at {t - self.appeared_s:.3f} s after it appeared: {why}" for t, why, _ in self.wrong[:3]) + (
            f" (and {len(self.wrong) - 3} more grabs)" if len(self.wrong) > 3 else "")


def watch(session, exe, keep, timeout=30):
    """Once the screen around the client area's centred place shows the backdrop alone (the window of a
    start before may take a while to go), starts the program and grabs there every 20 ms until the
    client area has shown the whole first picture and stood still QUIET_S seconds (at most `timeout`
    seconds), then ends the program; the Start judged. Where the backdrop never comes back alone, a
    Failure, its last picture kept as `keep`-not-bare.png."""
    sw, sh = session.size
    cx, cy = sw // 2 - TOY.width // 2, sh // 2 - TOY.height // 2
    x0, y0 = max(0, cx - MARGIN), max(0, cy - MARGIN)
    box = (x0, y0, min(sw, cx + TOY.width + MARGIN) - x0, min(sh, cy + TOY.height + MARGIN) - y0)
    client = (cx - x0, cy - y0)
    with ShmGrabber(session.display, box) as grabber:
        last = [None]

        def bare():
            last[0] = grabber.grab()
            return not _not_backdrop(last[0], box).any()
        if not poll(bare, timeout):
            ys, xs = np.nonzero(_not_backdrop(last[0], box))
            path = f"{keep}-not-bare.png"
            Start(box, client, last[0], [(0, last[0])]).image(last[0]).save_png(path)
            raise Failure(f"{len(xs)} pixels at x {xs.min() + x0}-{xs.max() + x0}, y {ys.min() + y0}-{ys.max() + y0} "
                          f"never went back to the backdrop within {timeout} s ({path})")
        before, frames = last[0], []
        t0 = time.monotonic()
        prog = Program(session, [exe])
        try:
            right_at = None
            while True:
                t = time.monotonic() - t0
                raw = grabber.grab()
                if not frames or raw != frames[-1][1]:
                    frames.append((t, raw))
                    right_at = t if _whole(raw, box, client) else None
                if (right_at is not None and t - right_at >= QUIET_S) or t > timeout:
                    break
                check(prog.proc.poll() is None, f"the program ended with status {prog.proc.poll()}: "
                                                f"{prog.stderr_text()[-300:]}")
                time.sleep(max(0.0, INTERVAL_S - (time.monotonic() - t0 - t)))
        finally:
            prog.close()
    return Start(box, client, before, frames)


def _not_backdrop(raw, box):
    """Where a grab shows anything but the backdrop."""
    _, _, w, h = box
    return (np.frombuffer(raw, np.uint8).reshape(h, w, 4)[:, :, 2::-1] != BACKDROP).any(axis=2)


def _whole(raw, box, client):
    """Whether the client area at its place shows the toy's whole first picture."""
    _, _, w, _ = box
    cx, cy = client
    rows = b"".join(raw[((cy + y) * w + cx) * 4:((cy + y) * w + cx + TOY.width) * 4] for y in range(TOY.height))
    rgb = bytearray(TOY.width * TOY.height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::4], rows[1::4], rows[0::4]
    try:
        check_first_picture(Image(TOY.width, TOY.height, rgb))
        return True
    except Failure:
        return False
