"""Pictures: an RGB Image (read from a PPM, a file through ImageMagick, or a
screen), and the waits for a picture that shows the toy or stands still.

    img = Image.load("png:save.bmp")
    img.at(x, y), img.count(colour, box), img.differences(other), img.save_png(path)
    settled(prog.grab)        # once two pictures 100 ms apart are equal
    until_shows(prog.grab, problem, 30)   # once the picture wanted shows, or the last one and why not
"""
import struct
import subprocess
import time
import zlib

from harness.outcomes import check, poll
from harness.toy_header import toy


class Image:
    """An RGB picture: w x h pixels, 3 bytes each, top row first."""

    def __init__(self, w, h, data):
        if len(data) != w * h * 3:
            raise ValueError(f"{len(data)} bytes for a {w}x{h} RGB picture")
        self.w, self.h, self.data = w, h, bytes(data)

    @classmethod
    def from_ppm(cls, ppm):
        # "P6 width height 255" and one whitespace byte; the pixels fill the rest.
        fields = ppm[:32].split()
        check(len(fields) >= 4 and fields[0] == b"P6" and fields[3] == b"255", "no 8-bit binary PPM")
        w, h = int(fields[1]), int(fields[2])
        check(0 < w * h * 3 < len(ppm), "short PPM")
        return cls(w, h, ppm[-w * h * 3:])

    @classmethod
    def load(cls, *convert_args):
        """A picture through ImageMagick's convert: a file name (e.g. "png:save.bmp") or a command."""
        r = subprocess.run(["convert", *convert_args, "-alpha", "off", "-depth", "8", "ppm:-"],
                           capture_output=True, timeout=30)
        check(r.returncode == 0, "convert failed: " + r.stderr.decode(errors="replace").strip())
        return cls.from_ppm(r.stdout)

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, box):
        """The pixels of an inclusive box (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = box
        row = (x1 - x0 + 1) * 3
        return Image(x1 - x0 + 1, y1 - y0 + 1,
                     b"".join(self.data[(y * self.w + x0) * 3:(y * self.w + x0) * 3 + row] for y in range(y0, y1 + 1)))

    def count(self, colour, box=None):
        """How many pixels of the inclusive box (x0, y0, x1, y1), or of the whole picture, have this colour."""
        img = self.crop(box) if box else self
        want = bytes(colour)
        data = img.data
        return sum(1 for i in range(0, len(data), 3) if data[i:i + 3] == want)

    def differences(self, other):
        """[(x, y)] of the pixels that differ; the sizes must be equal."""
        check((self.w, self.h) == (other.w, other.h),
              f"picture sizes differ: {self.w}x{self.h} and {other.w}x{other.h}")
        a, b = self.data, other.data
        if a == b:
            return []
        return [((i // 3) % self.w, (i // 3) // self.w) for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]]

    def __eq__(self, other):
        return isinstance(other, Image) and (self.w, self.h, self.data) == (other.w, other.h, other.data)

    def save_png(self, path):
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        stride = self.w * 3
        rows = b"".join(b"\0" + self.data[y * stride:(y + 1) * stride] for y in range(self.h))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def showing_toy(take, timeout, interval=0.05):
    """The first picture `take` returns in which the toy's body shows (waits up to timeout seconds)."""
    body = toy().body
    img = poll(lambda: (lambda i: i if i.at(20, 20) == body else None)(take()), timeout, interval)
    check(img, "the toy's frame never appeared")
    return img


def settled(take, timeout=20, progress=None, ran=None, painted=None):
    """A picture `take` returns once two taken 100 ms apart are equal.

    progress: what the pictured program has done so far, looked at after one picture and before the
    next; ran(before, after): whether it had its turn in between. Two equal pictures of a program the
    machine held off prove nothing: its input may still wait unread. painted: returns once what was
    drawn so far is on the screen (a compositor paints the screen in its own time, and a stalled one
    shows an old picture that stands still), called after the turn and before the second picture.
    The deadline is only reached by a picture that never stands still: it may be generous."""
    last = take()
    mark = progress() if progress else None

    def same():
        nonlocal last, mark
        time.sleep(0.1)
        had_turn = ran(mark, progress()) if progress else True
        if painted:
            painted()
        now = take()
        equal, last = now == last and had_turn, now
        mark = progress() if progress else None
        return equal
    check(poll(same, timeout, 0), "the picture never stood still")
    return last


def until_shows(take, problem, timeout, interval=0.1, stays=0.3):
    """Goes on looking at the pictures `take` returns until one shows what is wanted and the one taken
    `stays` seconds later still does: the program's passes and the window manager's work (a map, an
    animation, a stalled compositor) take their time, more on a busy machine. problem(img) says what is
    wrong with a picture, None when it is right.

    Returns (the picture, None), or after timeout seconds (the last picture, what was wrong with it)."""
    last = [None, "no picture"]

    def right():
        img = take()
        why = problem(img)
        if why is None and stays:
            time.sleep(stays)
            img = take()
            why = problem(img)
        last[:] = img, why
        return why is None
    return (last[0], None) if poll(right, timeout, interval) else tuple(last)


def differ_from(want, what="the picture wanted"):
    """A problem() for until_shows: None for a picture equal to `want`, else how many pixels differ and
    the first of them."""
    def problem(img):
        if img == want:
            return None
        if (img.w, img.h) != (want.w, want.h):
            return f"{img.w}x{img.h} pixels, not {want.w}x{want.h}"
        diff = img.differences(want)
        return (f"{len(diff)} pixels differ from {what}, first at {diff[0]}: {img.at(*diff[0])} "
                f"for {want.at(*diff[0])}")
    return problem
