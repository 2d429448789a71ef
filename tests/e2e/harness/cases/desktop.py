"""What a user sees and does, on one run of the program: the first picture,
the window, a held arrow, the shake, a key held across a focus switch, the
exit notice, the window manager's close.

The X suite (x11_e2e.py) runs these cases; the Wayland and Wine suites run
them too, overriding what is done otherwise there.
"""
import os
import time

from harness.cases.drawing import (MARK, NOTCH, TOY, check_blank_but_mark, check_drawn, check_first_picture,
                                   trail_end, trail_start, trail_top)
from harness.outcomes import Failure, check, poll

# How late the program may hear that its window lost the focus, beyond the time the other window is
# seen to have it: SDL hands a focus change on up to 200 ms late on X, and the program acts on it in
# its next pass. Generous, for a busy machine.
FOCUS_NEWS_S = 0.5


class DesktopCases:
    """The cases share one run of the program, in order; the pen's place is carried along.

    A subclass runs them on another build by overriding start() (and the
    timeouts), or on another desktop by overriding what is done through X
    (other_program, check_notice_box)."""

    exit_timeout = 10

    def __init__(self, session, exe, shot):
        self.x, self.exe, self.shot = session, exe, shot
        self.prog = self.start()
        self.pen_x = MARK[0]

    def start(self):
        return self.x.start([self.exe])

    def other_program(self):
        """Another program's window, active; ended with the session or by its caller."""
        other = self.x.launch(["xmessage", "-title", "Other", "-geometry", "+0+0", "hi"])
        ids = poll(lambda: self.x.windows("Other"), 10)
        check(ids, "xmessage showed no window")
        other.window = ids[0]
        # Active once the window manager is done taking it in: Mutter gives a new window the focus in its
        # own time, which would take it from the program after the case had given it back.
        self.x.activate(other.window, settle=0)
        return other

    # -- cases ------------------------------------------------------------------

    def window(self):
        # The caption is checked already: the window was found by its title.
        x, p = self.x, self.prog
        check((p.w, p.h) == (TOY.width, TOY.height), f"client area {p.w}x{p.h}, not {TOY.width}x{TOY.height}")
        want = (x.size[0] // 2 - TOY.width // 2, x.size[1] // 2 - TOY.height // 2)
        check((p.x, p.y) == want, f"client area at {(p.x, p.y)}, not centred at {want}")
        hints = x.prop(p.window, "WM_NORMAL_HINTS")
        size = f"{TOY.width} by {TOY.height}"
        check(f"minimum size: {size}" in hints and f"maximum size: {size}" in hints,
              "size hints do not fix the size: " + " ".join(hints.split()))
        actions = x.prop(p.window, "_NET_WM_ALLOWED_ACTIONS")
        check("_NET_WM_ACTION_CLOSE" in actions, "openbox read no allowed actions: " + actions.strip())
        for banned in ("MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"):
            check("_NET_WM_ACTION_" + banned not in actions, f"openbox allows {banned.lower()}")
        # Ask the window manager to maximise anyway: the window must keep its size.
        x.x("wmctrl", "-i", "-r", f"{p.window:#x}", "-b", "add,maximized_vert,maximized_horz")
        time.sleep(0.3)
        check(x.geometry(p.window) == (p.x, p.y, TOY.width, TOY.height),
              f"maximising changed it to {x.geometry(p.window)}")

    def first_picture(self):
        img = self.prog.first_picture()
        self.x.save_window(self.prog.window, self.shot)
        check_first_picture(img)

    def held_arrow(self):
        p = self.prog
        p.activate()
        held = p.hold("Right", 2)
        img = p.settled()
        end = trail_end(img, MARK[0])
        drawn = end - (MARK[0] + 2)
        self.pen_x = end - 2
        for x in range(MARK[0], end + 1):
            check(img.at(x, MARK[1] - 1) == TOY.backdrop and img.at(x, MARK[1] + 3) == TOY.backdrop,
                  f"the line is not 3 pixels high at column {x}")
        check_drawn(drawn, held, "holding Right")
        check(img.at(end + 1, MARK[1] + 1) == TOY.backdrop, f"something beyond the line's end at ({end + 1}, 301)")

    def wheel(self):
        """Wheel notches turn the knobs: horizontal scrolling the left one, vertical the right one, each
        notch 4 pixels drawn one a pass, however fast the notches come. Right draws right, up draws up,
        down draws back down."""
        p = self.prog
        p.activate()
        start = self.pen_x
        p.scroll(right=5)
        img = p.settled()
        end = trail_end(img, start)
        check(end - 2 - start == 5 * NOTCH, f"5 notches right drew {end - 2 - start} pixels, not {5 * NOTCH}")
        self.pen_x = end - 2
        p.scroll(down=-3)
        top = trail_top(p.settled(), self.pen_x, MARK[1])
        check(MARK[1] - top == 3 * NOTCH, f"3 notches up drew {MARK[1] - top} pixels, not {3 * NOTCH}")
        p.scroll(down=3)
        img = p.settled()
        check(trail_top(img, self.pen_x, MARK[1]) == top, "3 notches down went further than up")
        # Back on its row, the pen draws the line on along it.
        p.scroll(right=1)
        check(trail_end(p.settled(), start) == end + NOTCH, "3 notches down did not bring the pen back to its row")
        self.pen_x += NOTCH

    def shake(self):
        p = self.prog
        p.key("BackSpace")
        img = p.settled()
        check(img.at(20, 20) == TOY.body, "the frame did not come back after the shake")
        check_blank_but_mark(img, self.pen_x, "after the shake")

    def focus_switch(self):
        """An arrow held while another window takes the focus and gives it back: the line grows only
        until the switch, for as long as the key was held until then, and not after the return (the
        key counts as released until pressed anew).

        The line goes left, where the frame's edge is further than it could reach before the case
        ends: a line that went on drawing while the focus was away never stands still, rather than
        stopping at the edge and passing for one that stopped at the switch."""
        x, p = self.x, self.prog
        other = self.other_program()
        try:
            p.activate()
            start = self.pen_x
            t0 = time.monotonic()
            p.key_down("Left")
            t1 = time.monotonic()
            try:
                time.sleep(0.5)
                t2 = time.monotonic()
                x.activate(other.window, settle=0)
                t3 = time.monotonic()
                time.sleep(0.5)
                try:
                    away = trail_start(p.settled(), start)
                except Failure as e:
                    raise Failure(f"{e}: the held key goes on drawing while another window has the focus")
                check_drawn(start - away, (t2 - t1, t3 - t0 + FOCUS_NEWS_S), "holding Left until the switch")
                p.activate()
                time.sleep(1)
                back = trail_start(p.settled(), start)
            finally:
                p.key_up("Left")
            released = trail_start(p.settled(), start)
            self.pen_x = released
            check(back == away, f"the line grew by {away - back} pixels after the switch back")
            check(released == back, f"the line grew by {back - released} pixels around the release")
        finally:
            other.close()

    def notice_on(self, key):
        """Types a key into the program's window; the notice box it brings up."""
        self.prog.activate()
        self.prog.key(key)
        boxes = poll(self.prog.boxes, 10)
        check(boxes, f"{key} showed no notice box")
        return boxes[0]

    def escape(self):
        x, p = self.x, self.prog
        box = self.notice_on("Escape")
        x.save_window(box, os.path.splitext(self.shot)[0] + "-notice.png")
        check(p.proc.poll() is None, "the program ended while the notice was up")
        self.check_notice_box(box)
        check(poll(lambda: x.active_window() == box, 5), "the notice box does not have the focus")
        x.key("Return")
        status = p.wait_exit(self.exit_timeout)
        check(status == 0, f"exit status {status} after dismissing the notice")
        check("Visit" not in p.stderr_text(), "the notice went to standard error instead of a box")
        check(not x.windows(TOY.title), "a window is left after the end")

    def check_notice_box(self, box):
        check(f"{self.prog.window:#x}" in self.x.prop(box, "WM_TRANSIENT_FOR"),
              "the notice box is not owned by the window")
        check("_NET_WM_STATE_MODAL" in self.x.prop(box, "_NET_WM_STATE"), "the notice box is not modal")

    def closes(self):
        """A close from the window manager, by each way a user has: no notice, status 0."""
        def wm_close(x, prog):
            x.x("wmctrl", "-i", "-c", f"{prog.window:#x}")

        def alt_f4(x, prog):
            prog.activate()
            prog.key("alt+F4")
        for name, close in [("wmctrl -c", wm_close), ("Alt+F4", alt_f4)]:
            prog = self.start()
            try:
                close(self.x, prog)
                boxes = set()

                def gone():
                    boxes.update(prog.boxes())
                    return prog.proc.poll() is not None
                ended = poll(gone, self.exit_timeout)
                check(not boxes, f"{name}: a notice box appeared")
                check(ended, f"{name}: the program did not end")
                check(prog.proc.returncode == 0, f"{name}: exit status {prog.proc.returncode}")
                check("Visit" not in prog.stderr_text(), f"{name}: the notice was written to standard error")
            finally:
                prog.close()

    def cases(self):
        return [
            ("first_picture", self.first_picture),
            ("window_caption_size_place", self.window),
            ("held_arrow_draws_line", self.held_arrow),
            ("wheel_notches_turn_the_knobs", self.wheel),
            ("backspace_wipes_all_but_mark", self.shake),
            ("key_held_across_focus_switch_stays_released", self.focus_switch),
            ("escape_notice_then_status_0", self.escape),
            ("window_manager_close_status_0", self.closes),
        ]
