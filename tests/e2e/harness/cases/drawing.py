"""What the pen drew, read from a picture of the toy: its mark, the line a
held arrow draws on the pen's row, and the bare drawing area.

The X, Wayland, Wine and web suites hold their pictures to these same checks.
"""
import math

from harness.outcomes import Failure, check
from harness.toy_header import toy

TOY = toy()
MARK = TOY.pen_start  # the brush's top-left pixel at start-up
NOTCH = 4  # pixels a wheel notch turns the pen (a 24th of the 96 a whole turn)
QUARTER = 24  # pixels a quarter turn of a knob moves the pen
LEFT_KNOB, RIGHT_KNOB = TOY.left_knob, TOY.right_knob  # (cx, cy, rx, ry) in Screen pixels


def is_ink(c):
    """The brush's greys and nothing of the frame or backdrop."""
    return c in (TOY.brush_light, TOY.brush_dark)


def _trail(img, x, step):
    rows = range(MARK[1], MARK[1] + 3)
    while 0 <= x + step < img.w and all(is_ink(img.at(x + step, y)) for y in rows):
        x += step
    return x


def trail_end(img, x):
    """The rightmost column of the ink run on the pen's three rows that starts at column x."""
    return _trail(img, x, 1)


def trail_start(img, x):
    """The leftmost column of the ink run on the pen's three rows that ends at column x."""
    return _trail(img, x, -1)


def trail_top(img, x, y):
    """The top row of the ink run on columns x to x + 2 that ends at row y + 2."""
    cols = range(x, x + 3)
    while y - 1 >= 0 and all(is_ink(img.at(c, y - 1)) for c in cols):
        y -= 1
    return y


def check_drawn(drawn, held, what):
    """A line of `drawn` pixels fits a key held for `held` = (surely, at most) seconds: never more than 60
    passes a second, and at least what a program given a tenth of a core by a busy machine draws (6 passes
    a second, and one pixel in any case). Where the passes can be counted, check_drawn_in_passes holds the
    line to them instead."""
    surely, at_most = held
    low, high = max(1, int(6 * surely) - 3), int(60 * at_most) + 3
    check(low <= drawn <= high, f"{what} drew {drawn} pixels; held {surely:.2f} to {at_most:.2f} s, "
                                f"that is {low} to {high} pixels")


def check_drawn_in_passes(drawn, passes, what):
    """A line of `drawn` pixels fits `passes` presents of the program counted while the key was held: one
    pixel a pass, whatever pace a busy machine leaves the program (a pass a slot, and slots missed are
    not made up). A pass or two at each end may fall either side of the key's press and release."""
    check(passes > 0 and drawn > 0 and abs(drawn - passes) <= 3,
          f"{what} drew {drawn} pixels in {passes} passes that presented, one pixel a pass wanted")


def check_blank_but_mark(img, mark_x, when):
    """The drawing area is bare backdrop but for the 3x3 brush at (mark_x, the pen's row)."""
    for y in range(MARK[1], MARK[1] + 3):
        for x in range(mark_x, mark_x + 3):
            check(is_ink(img.at(x, y)), f"no mark at ({x}, {y}) {when}: {img.at(x, y)}")
    x0, y0, x1, y1 = TOY.drawing_area
    blank = img.count(TOY.backdrop, TOY.drawing_area)
    if blank != (x1 - x0 + 1) * (y1 - y0 + 1) - 9:
        spot = next((x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)
                    if img.at(x, y) != TOY.backdrop and not (mark_x <= x < mark_x + 3 and MARK[1] <= y < MARK[1] + 3))
        raise Failure(f"the drawing area shows {img.at(*spot)} at {spot} {when}")


def check_first_picture(img, when="at start-up"):
    """The toy as it starts: the red body, the bare drawing area with the pen's mark, the left knob's
    outline letting the backdrop through around its blue disc."""
    check(img.at(20, 20) == TOY.body and img.at(780, 580) == TOY.body, f"the body is not red {when}")
    check_blank_but_mark(img, MARK[0], when)
    # Walk along the middle row of the left knob: the first pixel that is not
    # the body is its outline, which lets the backdrop through.
    x = 20
    while x < 120 and img.at(x, 542) == TOY.body:
        x += 1
    check(img.at(x, 542) == TOY.backdrop, f"the left knob's outline at ({x}, 542) shows {img.at(x, 542)} {when}")
    check(img.at(x + 2, 542) == TOY.knob, f"the left knob's disc is {img.at(x + 2, 542)}, not blue, {when}")


def knob_path(knob, start, end, radius=30, step=10):
    """Screen points round a knob's centre from `start` to `end` degrees clockwise from its right
    (on the Screen), `radius` pixels out, at most `step` degrees apart."""
    cx, cy = knob[0], knob[1]
    n = max(1, math.ceil(abs(end - start) / step))
    angles = [math.radians(start + (end - start) * i / n) for i in range(n + 1)]
    return [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in angles]


def check_stroke(before, after, start, end, what):
    """The pen went straight from brush position `start` to `end` (top-left pixels; across, up or
    down, or at 45 degrees) and did nothing else: each brush stamp on the way is ink, and no pixel
    outside them changed."""
    (x0, y0), (x1, y1) = start, end
    n = max(abs(x1 - x0), abs(y1 - y0))
    check(n == 0 or (x0 == x1 or y0 == y1 or abs(x1 - x0) == abs(y1 - y0)), f"no straight stroke to {end}")
    stamps = {(x0 + (x1 - x0) * i // max(n, 1) + dx, y0 + (y1 - y0) * i // max(n, 1) + dy)
              for i in range(n + 1) for dx in range(3) for dy in range(3)}
    for x, y in sorted(stamps):
        check(is_ink(after.at(x, y)), f"{what}: no ink at ({x}, {y}) on the way from {start} to {end}")
    stray = [p for p in before.differences(after) if p not in stamps]
    check(not stray, f"{what}: {len(stray)} pixels changed off the stroke from {start} to {end}, "
                     f"the first at {stray[0] if stray else ''}")
