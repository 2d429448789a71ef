#!/usr/bin/env python3
"""End-to-end tests of the toy on the web page in headless Chromium.

    web_e2e.py INDEX_HTML LINUX_TWINDIAL

The page (build-web/index.html) is loaded from file:// into Debian's
Chromium, driven through chromedriver, with trusted key events from the
DevTools protocol; its sound goes to a PulseAudio server of the test's own
(harness.soundserver) and is recorded there. The Linux build runs once
in a private X session first: its window's first picture and its snapshot
file are what the page must match. Cases, in order, on one page:
the first picture; Backspace as the page's first key (the wipe and the
rattle, heard); a held arrow (one pixel per pass); the keypad by NumLock;
the knobs turned by trusted touches (one finger, two at once), a pen (and
not the mouse) and the wheel, each stroke held to the line it must draw;
leaving the page while a finger turns a knob; Enter (the download, its
layout, the alert's text), also where the browser could share files (a
desktop's browser downloads); leaving the page with an arrow held; Escape
(the notice, then no pass, then "Start again"); a touch as a new tab's
first gesture lets its audio start.
The page on any screen is web_layout_e2e.py's, on a phone
web_phone_e2e.py's, input in time and game controllers web_input_e2e.py's,
the page served from a web site web_app_e2e.py's (tests/e2e/web_e2e.sh
runs them all).
Prints "PASS name" / "FAIL name: why" per case and "N passed, M failed".
"""
import struct
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness.cases.drawing import (LEFT_KNOB, MARK, NOTCH, QUARTER, RIGHT_KNOB, TOY, check_blank_but_mark,  # noqa: E402
                                   check_drawn, knob_path, trail_end)
from harness.cases.page import PageCases, main, share_sheet  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402


EXIT_NOTICE = "Visit https://twindial.example for product updates and more info on Twindial"


def chunks(png):
    """[(type, length)] of a PNG stream's chunks, and the zlib header of its first IDAT."""
    check(png[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature")
    at, found, zlib_header = 8, [], None
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT" and zlib_header is None:
            zlib_header = png[at + 8:at + 10]
        found.append((kind.decode(), length))
        at += 12 + length
    return found, zlib_header


class Cases(PageCases):
    CASES = ("first_picture", "shake_as_first_key", "held_arrow", "keypad", "touch_turns_each_knob",
             "two_fingers_draw_a_diagonal", "pen_turns_a_knob_the_mouse_does_not", "wheel_notches_turn_the_knobs",
             "leaving_lets_go_of_a_knob", "snapshot", "leaving_releases_a_held_arrow", "escape_ends",
             "touch_lets_the_page_play",
             "enter_downloads_where_the_browser_shares")

    def first_picture(self):
        self.b.open(self.page)
        img = self.b.first_picture()
        self.b.js("document.body.focus()")
        differ = img.differences(self.desktop.first)
        check(not differ, f"{len(differ)} pixels differ from the desktop's first picture, "
                          f"the first at {differ[:1]}: {img.at(*differ[0]) if differ else ''}")

    def shake_as_first_key(self):
        """Backspace as the page's first key: its press starts the page's audio, and the rattle plays."""
        self.check_one_rattle(lambda: self.b.press("Backspace"), "Backspace")
        img = self.b.settled()
        check(img.at(20, 20) == TOY.body, "the frame did not come back after the shake")
        check_blank_but_mark(img, self.pen_x, "after the shake")

    def held_arrow(self):
        self.b.record_presents()
        held = self.b.hold("ArrowRight", 1.0)
        img = self.b.settled()
        start = self.pen_x
        end = trail_end(img, start)
        drawn = end - (start + 2)
        self.pen_x = end - 2
        for x in range(start, end + 1):
            check(img.at(x, MARK[1] - 1) == TOY.backdrop and img.at(x, MARK[1] + 3) == TOY.backdrop,
                  f"the line is not 3 pixels high at column {x}")
        # Each present while the key was held shows the brush one column further right.
        moves = [int(p[0] + p[2]) for p in self.b.presents() if p[1] <= MARK[1] < p[1] + p[3]]
        steps = sorted(set(b - a for a, b in zip(moves, moves[1:])))
        print(f"INFO web: held {held[0]:.2f} s, drew {drawn} pixels in {len(moves)} presents", flush=True)
        check(steps == [1], f"the brush's right edge moved by {steps} pixels from one present to the next")
        check(drawn == len(moves), f"{drawn} pixels drawn in {len(moves)} presents")
        check_drawn(drawn, held, "ArrowRight")

    def keypad(self):
        """Keypad 6 draws with NumLock off (an arrow), not with it on (a digit)."""
        start = trail_end(self.b.settled(), self.pen_x)
        self.b.hold("Numpad6", 0.3)
        on = trail_end(self.b.settled(), self.pen_x)
        self.b.hold("Numpad6-off", 0.3)
        off = trail_end(self.b.settled(), self.pen_x)
        self.pen_x = off - 2
        check(on == start, f"keypad 6 with NumLock on moved the pen {on - start} pixels")
        check(off > on + 5, f"keypad 6 with NumLock off moved the pen {off - on} pixels")

    def touch_turns_each_knob(self):
        """A finger turning a knob a quarter clockwise: the left one draws 24 pixels right, the right one
        24 up."""
        self.stroke(lambda: self.b.touch([[p] for p in knob_path(LEFT_KNOB, -90, 0)]), QUARTER, 0,
                    "a finger turning the left knob")
        self.stroke(lambda: self.b.touch([[p] for p in knob_path(RIGHT_KNOB, 90, 180)]), 0, -QUARTER,
                    "a finger turning the right knob")

    def two_fingers_draw_a_diagonal(self):
        frames = list(zip(knob_path(LEFT_KNOB, -90, 0), knob_path(RIGHT_KNOB, 90, 180)))
        self.stroke(lambda: self.b.touch(frames), QUARTER, -QUARTER, "two fingers turning both knobs")

    def pen_turns_a_knob_the_mouse_does_not(self):
        """The same drag a quarter anticlockwise round the right knob, from on it to off the canvas (below
        it, then right of it): by the mouse it draws nothing, by a pen 24 pixels down (the knob keeps the
        pen it took)."""
        path = knob_path(RIGHT_KNOB, 90, 90)[:1] + knob_path(RIGHT_KNOB, 80, 0, radius=90)
        self.stroke(lambda: self.b.drag(path, "mouse"), 0, 0, "the mouse dragged round the right knob")
        self.stroke(lambda: self.b.drag(path, "pen"), 0, QUARTER, "a pen turning the right knob")

    def wheel_notches_turn_the_knobs(self):
        """Wheel events over the toy, 100 CSS pixels a notch as Chromium gives them: down turns the
        right knob, right the left one, 4 pixels a notch."""
        b = self.b

        def notches(right, down, count):
            for _ in range(count):
                b.wheel(400, 300, right, down)
        # Back to the pen's first row, then on along it.
        down = (MARK[1] - self.pen_y) // NOTCH
        self.stroke(lambda: notches(0, 100, down), 0, down * NOTCH, f"{down} notches down")
        self.stroke(lambda: notches(100, 0, 2), 2 * NOTCH, 0, "2 notches right")

    def leaving_lets_go_of_a_knob(self):
        """A finger turning the left knob while the page is left and come back to: it turns the knob
        until then, and no more after (the page drops the grab as it lets go of the keys)."""
        b = self.b

        def leave_and_turn_on():
            b.touch_event("touchStart", knob_path(LEFT_KNOB, -90, -90))
            for p in knob_path(LEFT_KNOB, -90, -45)[1:]:
                b.touch_event("touchMove", [p])
            time.sleep(0.5)
            b.leave()
            time.sleep(0.3)
            for p in knob_path(LEFT_KNOB, -45, 0)[1:]:
                b.touch_event("touchMove", [p])
            b.touch_event("touchEnd")
        self.stroke(leave_and_turn_on, QUARTER // 2, 0, "an eighth of a turn, the page left, an eighth more")

    def snapshot(self):
        shown = self.b.settled()
        # Enter is released after the alert, since a release sent while it is up would not reach the page.
        data = self.save(lambda: self.b.key("Enter", True))
        self.b.key("Enter", False)
        layout, header = chunks(data)
        want, want_header = chunks(self.desktop.snapshot)
        check(data[:43] == self.desktop.snapshot[:43], "the first 43 bytes differ from the desktop's snapshot")
        check((layout, header) == (want, want_header),
              f"chunks {layout[:3]}...{layout[-2:]}, not the desktop's {want[:3]}...{want[-2:]}")
        check(poll(lambda: self.b.settled() == shown, 3), "the page does not go on as before after the alert")

    def leaving_releases_a_held_arrow(self):
        b = self.b
        before = b.settled()
        b.key("ArrowRight", True)
        time.sleep(0.4)
        b.leave()

        def repeating(seconds):
            # The keyboard goes on repeating the key, which is still down.
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                b.key("ArrowRight", True, repeat=True)
                time.sleep(0.033)

        repeating(0.3)
        back = b.canvas()
        repeating(0.4)
        later = b.canvas()
        b.key("ArrowRight", False)
        self.pen_x = trail_end(later, self.pen_x) - 2
        check(back != before, "the held key drew nothing before leaving")
        moved = back.differences(later)
        check(not moved, f"the pen went on after the page was left with the key held: {len(moved)} pixels changed")

    def escape_ends(self):
        b = self.b
        before = b.settled()
        b.record_presents()
        text = b.alert_on("Escape")
        check(text == EXIT_NOTICE, f"the alert says {text!r}")
        check(poll(lambda: b.js("return !document.getElementById('ended').hidden"), 3),
              "the page does not say the toy has ended")
        b.hold("ArrowRight", 0.3)
        b.press("Backspace")
        time.sleep(0.5)
        check(b.presents() == [], f"{len(b.presents())} presents after the end")
        check(b.canvas() == before, "the canvas changed after the end")
        b.js("document.getElementById('again').click()")
        img = b.first_picture()
        check_blank_but_mark(img, MARK[0], "once started again")

    def touch_lets_the_page_play(self):
        """On the page opened in a new tab, a touch is the first gesture: it lets the page's audio start."""
        audio = "return Module.twindialAudio ? Module.twindialAudio.state : 'none'"
        with self.new_tab() as b:
            check(b.js(audio) == "suspended", f"the page's audio is {b.js(audio)} before any gesture")
            b.touch([[(400, 300)]])
            check(poll(lambda: b.js(audio) == "running", 3), f"the page's audio is {b.js(audio)} after a touch")


    def enter_downloads_where_the_browser_shares(self):
        """On a desktop whose browser can share files (Chromium on Windows and macOS), Enter still
        downloads save.bmp and offers nothing to the share sheet, which there lists other programs, not a
        place to keep pictures."""
        b = self.b
        self.clear_downloads()
        with self.new_tab(scripts=[share_sheet()]):
            self.save(lambda: b.key("Enter", True))
            b.key("Enter", False)
            shared = b.js("return window.twindialShared || null")
            check(shared is None, f"Enter handed the share sheet {len(shared or [])} files")

if __name__ == "__main__":
    sys.exit(main(__doc__, Cases, desktop=True))
