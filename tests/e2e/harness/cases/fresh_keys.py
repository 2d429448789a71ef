"""Key presses the program must not lose, each on the one run of the program:
right after the focus comes back, from another program or from the
program's own notice box, typed with the Enter that opens a box, and on
the keypad.

The X suite (x11_e2e.py --fresh-keys) runs these cases; the Wayland suite
runs them too, but for the keypad's.
"""
import contextlib
import os
import shutil
import time

from harness.cases.desktop import DesktopCases
from harness.cases.drawing import check_blank_but_mark, trail_end
from harness.outcomes import check, poll


class FreshKeyCases(DesktopCases):
    """Presses the program must not lose, each on the one run of the program.

    The program starts from a folder of its own with a current_save beside
    it, so that Enter writes there and shows its confirmation.
    """

    HOLD_S = 0.5  # about 30 passes: the pen moves about 30 pixels
    GROWS_S = 10  # for a line to grow 10 pixels, on a machine that gives the program little of a core

    def __init__(self, session, exe, work):
        self.folder = os.path.join(work, "app")
        os.makedirs(os.path.join(self.folder, "current_save"))
        super().__init__(session, shutil.copy(exe, self.folder), None)

    def moves(self, press, what):
        """How far press() moved the pen right: the line on the pen's row before and after."""
        before = trail_end(self.prog.settled(), self.pen_x + 2)
        press()
        after = trail_end(self.prog.settled(), self.pen_x + 2)
        self.pen_x = after - 2
        print(f"INFO {what}: the pen moved {after - before} pixels", flush=True)
        return after - before

    def press_right_as_focus_returns(self, give_focus_back, hold_program=True):
        """Holds Right from the moment the window has the focus again (well within 50 ms).

        The program is held still meanwhile, so it sees the focus change and
        the press together, as it does whenever the press comes before its
        next look at its events (up to a pass later). A focus change the
        program itself must make (its own box going) happens with it running.
        """
        with self.prog.paused() if hold_program else contextlib.nullcontext():
            give_focus_back()
            delay = self.x.key_down_on_focus(self.prog.window, "Right")
        try:
            print(f"INFO Right went down {1000 * delay:.1f} ms after the focus came back", flush=True)
            time.sleep(self.HOLD_S)
        finally:
            self.x.raw_key("Right", False)

    # The keys held when focus comes back must be those held at that moment,
    # not when the program gets round to the focus event: else a press made
    # in between is taken for a key held across the switch and lost. And the
    # keypad with NumLock off is the arrows, as on Windows.

    def right_after_switching_back(self):
        x, p = self.x, self.prog
        other = self.other_program()
        try:
            p.activate()
            x.activate(other.window)

            def press():
                self.press_right_as_focus_returns(lambda: x.focus(p.window))
            moved = self.moves(press, "Right pressed as focus came back from another program")
        finally:
            other.close()
        check(moved >= 10, f"Right pressed right after switching back moved the pen {moved} pixels")

    def right_after_dismissing_notice(self):
        x, p = self.x, self.prog
        x.activate(self.notice_on("Return"), settle=0)

        def press():
            # The box is the program's own: it closes, and gives the focus
            # back, only while the program runs.
            self.press_right_as_focus_returns(lambda: x.key("Return"), hold_program=False)
        moved = self.moves(press, "Right pressed as the notice went")
        check(not p.boxes(), "another notice box is up")
        check(moved >= 10, f"Right pressed right after the notice went moved the pen {moved} pixels")

    # The focus changes our own box causes reach the program only after the
    # box has gone; they must reset nothing all the same.

    def right_held_through_notice(self):
        """Right held before Enter and on through the box and its dismissal: the line goes on after the
        box, and stops at the release. The program is held still for the release, which it so sees at
        its next look at its events: the line grows a pass or two after the picture taken with it,
        however late a busy machine runs it."""
        x, p = self.x, self.prog
        p.activate()
        start = self.pen_x + 2
        p.key_down("Right")
        down = True
        try:
            time.sleep(0.3)
            p.key("Return")
            boxes = poll(p.boxes, 10)
            check(boxes, "Enter showed no notice box")
            check(poll(lambda: x.active_window() == boxes[0], 5), "the notice box does not have the focus")
            x.key("Return")
            check(poll(lambda: not p.boxes(), 5), "Enter did not close the box")
            time.sleep(0.2)
            after_box = trail_end(p.grab(), start)
            grew = poll(lambda: trail_end(p.grab(), start) - after_box >= 10, self.GROWS_S)
            check(grew, f"the line grew {trail_end(p.grab(), start) - after_box} pixels in {self.GROWS_S} s after "
                        "the box")
            with p.paused():
                x.painted()
                later = trail_end(p.grab(), start)
                p.key_up("Right")
                down = False
        finally:
            if down:
                p.key_up("Right")
        released = trail_end(p.settled(), start)
        self.pen_x = released - 2
        check(released - later <= 3, f"the line grew {released - later} pixels after the release, the program held "
                                     "still for it")

    def backspace_with_the_enter(self):
        """Backspace typed in the same pass as the Enter that opens the box: the hit is read after the box,
        and the toy is wiped."""
        x, p = self.x, self.prog
        p.activate()
        p.hold("Right", 0.2)  # something to wipe
        self.pen_x = trail_end(p.settled(), self.pen_x + 2) - 2
        with p.paused():
            x.key("Return", "BackSpace")
        boxes = poll(p.boxes, 10)
        check(boxes, "Enter showed no notice box")
        check(poll(lambda: x.active_window() == boxes[0], 5), "the notice box does not have the focus")
        x.key("Return")
        check(poll(lambda: not p.boxes(), 5), "Enter did not close the box")
        check_blank_but_mark(p.settled(), self.pen_x, "after the box of the Enter typed with Backspace")

    def keypad(self, num_lock):
        x, p = self.x, self.prog
        p.activate()
        x.set_num_lock(num_lock)
        try:
            before = p.settled()

            def press():
                # The keypad's 6 itself: xdotool would switch NumLock to reach a keysym.
                x.raw_key("KP_Right", True)
                try:
                    time.sleep(self.HOLD_S)
                finally:
                    x.raw_key("KP_Right", False)
            moved = self.moves(press, f"keypad 6 with NumLock {'on' if num_lock else 'off'}")
        finally:
            x.set_num_lock(False)
        if num_lock:
            check(p.settled() == before, f"keypad 6 with NumLock on changed the picture (pen moved {moved})")
        else:
            check(moved >= 10, f"keypad 6 with NumLock off moved the pen {moved} pixels, not about 30")

    def cases(self):
        return [
            ("right_within_50ms_after_switching_back_moves_pen", self.right_after_switching_back),
            ("right_within_50ms_after_dismissing_notice_moves_pen", self.right_after_dismissing_notice),
            ("right_held_through_notice_goes_on_drawing", self.right_held_through_notice),
            ("backspace_typed_with_the_enter_wipes_after_notice", self.backspace_with_the_enter),
            ("keypad_6_numlock_off_draws_right", lambda: self.keypad(False)),
            ("keypad_6_numlock_on_leaves_pen", lambda: self.keypad(True)),
        ]
