"""A game controller, end to end, on one run of a program that reads it
through SDL's Linux joystick driver (harness.pad.EvdevPad): the Linux build
in an X session (pad_e2e.py), and the Windows build under Wine, whose SDL
bus makes the pad an XInput one (wine_e2e.py).
"""
import time

from harness.cases.drawing import MARK, QUARTER, TOY, check_blank_but_mark, check_drawn, trail_end
from harness.outcomes import check, poll

SEEN_S = 20  # how long a step of the pad may take to show, on a busy machine


class PadCases:
    """The cases share one run of the program, in order, started by the first of them: `start` starts
    it with the pad's env. `found_s`: how long the program may take to find the pad (under Wine,
    Wine's own bus must first make it an XInput device, and the program looks at an empty slot every
    2 s)."""

    exit_timeout = 10

    def __init__(self, start, pad, found_s=0.5):
        self.start, self.pad, self.found_s = start, pad, found_s
        self._prog = None
        self.pen_x = MARK[0]

    @property
    def prog(self):
        if self._prog is None:
            self._prog = self.start(self.pad.env)
            self._prog.first_picture()
            self._prog.activate()
            time.sleep(self.found_s)
        return self._prog

    def drawn(self):
        return trail_end(self.prog.grab(), self.pen_x) - 2 - self.pen_x

    def quarter_circle(self):
        """The left stick circled a quarter clockwise (up to right) moves the pen 24 pixels right."""
        p = self.prog
        p.activate()

        def seen(degrees):
            # Each step shown (give or take a pixel of rounding) before the next: a step the program
            # never read, because the next came before its look, would be lost to the turn.
            want = int(degrees * QUARTER / 90) - 1
            check(poll(lambda: self.drawn() >= want, SEEN_S),
                  f"after {degrees:.0f} degrees of the circle the pen drew {self.drawn()} pixels, {want} wanted")
        self.pad.circle("left", -90, 0, seen=seen)
        end = trail_end(p.settled(), self.pen_x)
        check(end - 2 - self.pen_x == QUARTER, f"a quarter circle drew {end - 2 - self.pen_x} pixels, not {QUARTER}")
        self.pen_x = end - 2

    def dpad(self):
        """The D-pad held right draws right for as long as it is held, and stops when it is let go.
        The pad reaches the program late on a busy machine (and later under Wine, through its bus), so
        the line is held to the time from the press to the picture's standing still, and the pen must
        have stopped of itself, short of the drawing area's edge."""
        p = self.prog
        p.activate()
        t0 = time.monotonic()
        self.pad.dpad(1, 0)
        t1 = time.monotonic()
        time.sleep(0.5)
        t2 = time.monotonic()
        self.pad.dpad(0, 0)
        end = trail_end(p.settled(), self.pen_x)
        t3 = time.monotonic()
        check(end < TOY.drawing_area[2], "the pen ran on to the drawing area's edge after the D-pad was let go")
        check_drawn(end - 2 - self.pen_x, (t2 - t1, t3 - t0), "the D-pad held right")
        self.pen_x = end - 2

    def shake(self):
        """Y shakes the toy: the drawing is wiped but for the pen's mark (a line drawn with a key first,
        whatever the controller drew before)."""
        p = self.prog
        p.activate()
        p.hold("Right", 0.2)
        end = trail_end(p.settled(), self.pen_x)
        check(end - 2 > self.pen_x, "holding Right drew nothing to wipe")
        self.pen_x = end - 2
        self.pad.press("y")
        time.sleep(0.3)
        check_blank_but_mark(p.settled(), self.pen_x, "after Y")

    def back_then_a(self):
        """Back shows the exit notice, as Escape does; A closes it, as its OK button does, and the
        program ends with status 0."""
        p = self.prog
        p.activate()
        self.pad.press("back")
        check(poll(p.boxes, 10), "Back showed no notice box")
        check(p.proc.poll() is None, "the program ended while the notice was up")
        self.pad.press("a")
        check(poll(lambda: p.proc.poll() is not None, self.exit_timeout), "A did not close the notice")
        check(p.proc.returncode == 0, f"exit status {p.proc.returncode} after A closed the notice")

    def cases(self):
        return [
            ("left_stick_quarter_circle_draws_24_pixels_right", self.quarter_circle),
            ("dpad_held_draws", self.dpad),
            ("y_shakes", self.shake),
            ("back_shows_the_notice_a_closes_it", self.back_then_a),
        ]
