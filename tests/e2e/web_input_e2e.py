#!/usr/bin/env python3
"""End-to-end tests of the web page's input in time and its game
controllers, in headless Chromium.

    web_input_e2e.py INDEX_HTML LINUX_TWINDIAL

The page (build-web/index.html) from file://, each case in a tab of its
own. Input counted in passes: a key, a finger and a wheel notch move the
pen at the next pass; quick taps of an arrow each draw. A game controller
shown to the page after it loaded (a scripted navigator.getGamepads): its
sticks, D-pad, Y and Start; it is read once a pass while the tab is shown,
never while it is hidden, and again when it shows.
Prints "PASS name" / "FAIL name: why" per case and "N passed, M failed".
"""
import contextlib
import math
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness.cases.drawing import (MARK, QUARTER, RIGHT_KNOB, check_blank_but_mark, check_drawn, knob_path,  # noqa: E402
                                   trail_end)
from harness.cases.page import PageCases, main  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402


# A game controller for the page: navigator.getGamepads() answers the test's pads (in the standard
# layout) and notes each read ([time, whether the tab was hidden] in twindialPadReads), and gamepadconnected is told when one is first given, as a browser tells it once a button of
# a pad is pressed while the page is shown. Set up before the page loads.
SCRIPTED_PADS = """
window.twindialPads = [null, null, null, null];
window.twindialPadReads = [];
Object.defineProperty(Navigator.prototype, 'getGamepads', {configurable: true, value: function () {
    window.twindialPadReads.push([performance.now(), document.hidden]);
    return window.twindialPads;
}});
window.twindialPad = function (axes, pressed) {
    var buttons = [];
    for (var i = 0; i < 17; i++) {
        var down = pressed.indexOf(i) >= 0;
        buttons.push({pressed: down, touched: down, value: down ? 1 : 0});
    }
    var was = window.twindialPads[0];
    window.twindialPads[0] = {id: 'Twindial test pad', index: 0, connected: true, mapping: 'standard',
                              timestamp: performance.now(), axes: axes, buttons: buttons};
    if (!was) window.dispatchEvent(new Event('gamepadconnected'));
};
"""
PAD_Y, PAD_START, PAD_RIGHT = 3, 9, 15  # buttons of the standard layout


class Cases(PageCases):
    CASES = ("input_moves_the_pen_at_the_next_pass", "quick_taps_each_draw", "gamepad_connected_after_load",
             "gamepad_read_once_a_pass_and_not_while_hidden")

    # The waits between the events of a kind: their ends fall at different points of anything the page
    # might do only every so often (every 100 ms, or 6 passes).
    GAPS = (0.23, 0.21, 0.27, 0.25, 0.22, 0.29)

    def passes_to_move(self, kind, act, what, hold=None):
        """With Right held from a fresh page's start, the pen goes one pixel right a pass, and each pass
        presents the brush's new column. act(i) is done after each of GAPS, each time making an event of
        type `kind` that moves the pen up or down; `hold`: a context manager around them all. For each
        event, counted in passes: from the page's hearing of it to the pass that first moves the pen up or
        down, which the present of the pass after that shows (its rectangle leaves the row), None if the
        pen did not move before the next event. The passes for each event."""
        with self.new_tab() as b:
            b.key("ArrowRight", True)
            time.sleep(0.3)
            with hold() if hold else contextlib.nullcontext():
                b.record_presents()
                b.record_events([kind])
                for i, gap in enumerate(self.GAPS):
                    time.sleep(gap)
                    act(i)
                time.sleep(0.3)
            b.key("ArrowRight", False)
            presents, events = b.presents(), [t for _, t in b.events()]
        check(len(events) == len(self.GAPS), f"the page heard {len(events)} {kind} events of {len(self.GAPS)}")
        late = []
        for t, next_t in zip(events, events[1:] + [math.inf]):
            before = [p for p in presents if p[4] < t]
            after = [p for p in presents if t < p[4] < next_t]
            check(before and after, f"no presents around the {kind} at {t:.0f} ms")
            row = before[-1][1], before[-1][3]
            moved = [i for i, p in enumerate(after) if (p[1], p[3]) != row]
            # after[0] is the present of the pass the event came in; after[1] that of the next pass,
            # which moves the pen; after[2] shows the move.
            late.append(moved[0] - 1 if moved else None)
        print(f"INFO web: {what}: passes from each event to the pen's move {late}", flush=True)
        return late

    def input_moves_the_pen_at_the_next_pass(self):
        """A key, a finger turning a knob and a wheel notch each move the pen at the next pass after the
        page hears them, however they fall between two passes."""
        b = self.b
        # The finger goes down and starts to move before the turns measured: the browser holds its
        # timers back for a while after a touch starts, until the finger moves.
        start = knob_path(RIGHT_KNOB, 85, 90)
        turns = knob_path(RIGHT_KNOB, 90, 90 + 20 * len(self.GAPS), step=20)

        @contextlib.contextmanager
        def finger_down():
            b.touch_event("touchStart", start[:1])
            time.sleep(0.05)
            b.touch_event("touchMove", start[1:])
            time.sleep(0.2)
            yield
            b.touch_event("touchEnd")

        def up_key(i):
            b.key("ArrowUp", True)
            time.sleep(0.05)
            b.key("ArrowUp", False)

        late = {what: self.passes_to_move(kind, act, what, hold) for kind, act, what, hold in (
            ("keydown", up_key, "Up", None),
            ("pointermove", lambda i: b.touch_event("touchMove", [turns[1 + i]]), "a finger turning the right knob",
             finger_down),
            ("wheel", lambda i: b.wheel(400, 300, 0, 100), "a wheel notch down", None))}
        slow = {what: passes for what, passes in late.items() if any(n is None or n > 1 for n in passes)}
        check(not slow, f"the pen moved later than the next pass after an event (None: not before the next "
                        f"event): {slow}")

    def quick_taps_each_draw(self):
        """Twelve quick taps of Right (30 ms down, as a person taps) each draw, as they do on the
        desktop."""
        with self.new_tab() as b:
            drawn, end = [], trail_end(b.settled(), MARK[0])
            for _ in range(12):
                b.key("ArrowRight", True)
                time.sleep(0.03)
                b.key("ArrowRight", False)
                time.sleep(0.1)
                now = trail_end(b.canvas(), MARK[0])
                drawn.append(now - end)
                end = now
        print(f"INFO web: 12 quick taps of Right drew {drawn} pixels", flush=True)
        check(min(drawn) > 0, f"{drawn.count(0)} of 12 quick taps drew nothing: {drawn}")

    def pad(self, axes=(0, 0, 0, 0), pressed=()):
        self.b.js("twindialPad(arguments[0], arguments[1])", list(axes), list(pressed))

    def pad_circle(self, stick, start, end, step=10, pause=0.03):
        """A stick pushed all the way out at `start` degrees clockwise from right as the player sees it,
        moved round to `end` a step at a time, and let go."""
        n = math.ceil(abs(end - start) / step)
        for i in range(n + 1):
            a = math.radians(start + (end - start) * i / n)
            axes = [0, 0, 0, 0]
            axes[2 * stick:2 * stick + 2] = [math.cos(a), math.sin(a)]
            self.pad(axes)
            time.sleep(pause)
        self.pad()

    def gamepad_connected_after_load(self):
        """A controller the page is shown after it loaded: the D-pad held right draws right; a quarter
        circle of the right stick clockwise draws 24 pixels up, of the left stick 24 right, of the right
        stick anticlockwise 24 down; Y wipes; Start saves (the download and the alert)."""
        b = self.b
        with self.new_tab(scripts=[SCRIPTED_PADS]):
            self.pad()
            start = self.pen_x
            t0 = time.monotonic()
            self.pad(pressed=[PAD_RIGHT])
            t1 = time.monotonic()
            time.sleep(0.4)
            t2 = time.monotonic()
            self.pad()
            t3 = time.monotonic()
            self.pen_x = trail_end(b.settled(), start) - 2
            check_drawn(self.pen_x - start, (t2 - t1, t3 - t0), "the D-pad held right")
            self.stroke(lambda: self.pad_circle(1, 90, 180), 0, -QUARTER, "the right stick circled clockwise")
            self.stroke(lambda: self.pad_circle(0, -90, 0), QUARTER, 0, "the left stick circled clockwise")
            self.stroke(lambda: self.pad_circle(1, 180, 90), 0, QUARTER, "the right stick circled anticlockwise")
            self.pad(pressed=[PAD_Y])
            time.sleep(0.1)
            self.pad()
            time.sleep(0.2)
            check_blank_but_mark(b.settled(), self.pen_x, "after Y")
            self.clear_downloads()
            self.save(lambda: self.pad(pressed=[PAD_START]))
            self.pad()


    def gamepad_read_once_a_pass_and_not_while_hidden(self):
        """With a controller shown to the page and Right held (a present each pass), the controllers are
        read once a pass: between the first and the last of ten presents or more, at least half as many reads
        as passes and no more than half as many again (a busy machine may split a pass's queries). While
        the tab is hidden (the browser slows it to about a pass a second) nothing is read, and the D-pad
        pressed right meanwhile is read, and draws, once the tab shows again."""
        b = self.b
        with self.new_tab(scripts=[SCRIPTED_PADS]):
            self.pad()
            b.key("ArrowRight", True)
            time.sleep(0.3)
            b.record_presents()
            check(poll(lambda: len(b.presents()) >= 10, 20), f"{len(b.presents())} presents in 20 s with Right held")
            presents = b.presents()
            b.key("ArrowRight", False)
            first, last = presents[0][4], presents[-1][4]
            reads = [t for t, _ in b.js("return window.twindialPadReads") if first <= t <= last]
            passes = len(presents) - 1
            print(f"INFO web: {len(reads)} reads of the controllers in {passes} passes", flush=True)
            check(passes / 2 <= len(reads) <= passes * 1.5 + 2,
                  f"{len(reads)} reads of the controllers in {passes} passes, not one a pass")

            start = trail_end(b.settled(), self.pen_x)
            b.js("window.twindialPadReads.length = 0;"
                 "setTimeout(() => twindialPad([0, 0, 0, 0], [arguments[0]]), 1000)", PAD_RIGHT)
            b.record_events(["visibilitychange"])
            b.leave(3)
            check(len(b.events()) == 2, f"the tab was not hidden and shown again: {b.events()}")
            moved = poll(lambda: trail_end(b.canvas(), start) > start + 5, 5)
            self.pad()
            hidden = [t for t, was_hidden in b.js("return window.twindialPadReads") if was_hidden]
            check(not hidden, f"the controllers were read {len(hidden)} times while the tab was hidden")
            check(moved, "the D-pad pressed while the tab was hidden drew nothing once it showed")

if __name__ == "__main__":
    sys.exit(main(__doc__, Cases))
