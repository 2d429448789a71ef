#!/usr/bin/env python3
"""End-to-end tests of the web page on a phone, in headless Chromium.

    web_phone_e2e.py INDEX_HTML LINUX_TWINDIAL

The page (build-web/index.html) from file://, on phones DevTools plays,
each in a tab of its own; the Linux build's snapshot file is what Save must
give. Fingers on the knobs draw and no gesture moves the page; Save
downloads the desktop's snapshot and Shake wipes with the rattle; a shake of
the device (DevTools' accelerometer) wipes once, a tilt or a bump does not;
a browser that asks for the motion is asked on the first touch; a tap on a
button leaves no keyboard focus; Save hands a PNG to the share sheet where
the browser shares files (played by the test), says nothing was saved when
the sheet is closed without a choice, and downloads when it fails
otherwise.
Prints "PASS name" / "FAIL name: why" per case and "N passed, M failed".
"""
import base64
import math
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import numpy as np  # noqa: E402

from harness.cases.drawing import LEFT_KNOB, MARK, QUARTER, RIGHT_KNOB, check_blank_but_mark, knob_path  # noqa: E402
from harness.cases.page import SAVED, PageCases, main, share_sheet  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402


G = 9.81  # m/s^2: gravity, which a phone held still and upright measures along its y axis


class Cases(PageCases):
    CASES = ("phone_knobs_turn_and_nothing_moves", "phone_buttons_shake_and_save", "phone_shaken",
             "phone_motion_asked_on_first_touch", "phone_buttons_leave_no_focus", "phone_save_shares_a_png")

    def phone_knobs_turn_and_nothing_moves(self):
        """On a phone, a finger turning each knob draws its line; a finger swiping and two pinching on the
        toy draw nothing and neither scroll nor zoom the page."""
        with self.new_tab((390, 844)) as b:
            self.pen_y = MARK[1]
            self.stroke(lambda: b.touch([[p] for p in knob_path(LEFT_KNOB, -90, 0)]), QUARTER, 0,
                        "a finger turning the left knob")
            self.stroke(lambda: b.touch([[p] for p in knob_path(RIGHT_KNOB, 90, 180)]), 0, -QUARTER,
                        "a finger turning the right knob")
            swipe = [[(400, 100 + 40 * i)] for i in range(10)]
            pinch = [[(400 - 20 * i, 300), (420 + 20 * i, 300)] for i in range(10)]
            self.stroke(lambda: (b.touch(swipe), b.touch(pinch)), 0, 0, "a swipe and a pinch")
            self.check_fits("after the gestures")

    def phone_buttons_shake_and_save(self):
        """On a phone, Save downloads save.bmp, the same bytes as the desktop's snapshot, and the alert
        says so; Shake wipes the line a finger drew and the rattle plays, the tap letting the page's
        audio start."""
        b = self.b
        self.clear_downloads()
        with self.new_tab((390, 844)):
            check(b.js("var e = document.getElementById('buttons'); return e && getComputedStyle(e).display")
                  not in (None, "none"), "the page shows no buttons on a phone")
            saved = self.save(lambda: b.tap("save"))
            check(saved == self.desktop.snapshot, "save.bmp is not the desktop's snapshot, byte for byte")
            self.stroke(lambda: b.touch([[p] for p in knob_path(LEFT_KNOB, -90, 0)]), QUARTER, 0, "a finger")
            self.check_one_rattle(lambda: b.tap("shake"), "the Shake button")
            check_blank_but_mark(b.settled(), self.pen_x, "after Shake")

    def play(self, motion, seconds, rate=50):
        """The accelerometer measures motion(t) at `rate` readings a second for `seconds`, then the
        device lies still, upright."""
        start = time.monotonic()
        for i in range(int(seconds * rate)):
            self.b.accelerate(*motion(i / rate))
            time.sleep(max(0.0, start + (i + 1) / rate - time.monotonic()))
        self.b.accelerate(0, G, 0)

    def phone_shaken(self):
        """A phone shaken (five swings a second, 20 m/s^2 each way, for a second) wipes the line a finger
        drew, once, and the rattle plays once; tilted slowly (a quarter turn in 1.5 s and back) or bumped
        once (30 m/s^2 for a fiftieth of a second), it does neither. The page hears the motion as
        devicemotion, which Chromium makes from DevTools' accelerometer."""
        with self.new_tab((390, 844), [self.b.follow_motion]) as b:
            b.accelerate(0, G, 0)
            self.stroke(lambda: b.touch([[p] for p in knob_path(LEFT_KNOB, -90, 0)]), QUARTER, 0, "a finger")
            for what, motion, seconds in (
                    ("a slow tilt", lambda t: (0, G * math.cos(math.pi / 2 * min(t, 3 - t) / 1.5),
                                               G * math.sin(math.pi / 2 * min(t, 3 - t) / 1.5)), 3),
                    ("a bump", lambda t: (0, G, 30 if t < 0.02 else 0), 0.5)):
                before = b.settled()
                frames = self.heard(lambda: self.play(motion, seconds), what.replace(" ", "-"))
                check(b.settled() == before, f"{what} changed the picture")
                check(not np.any(frames != 0), f"{what} was heard")
            self.check_one_rattle(lambda: self.play(lambda t: (20 * math.sin(2 * math.pi * 5 * t), G, 0), 1),
                                  "a shake of the phone")
            check_blank_but_mark(b.settled(), self.pen_x, "after the phone was shaken")

    def phone_motion_asked_on_first_touch(self):
        """Where the browser asks the user for the device's motion (DeviceMotionEvent.requestPermission,
        played here as Safari has it, answering no), the page asks on the first touch, not before; told
        no, a shake wipes nothing, and the Shake button still does."""
        ask = """DeviceMotionEvent.requestPermission = function () {
                     window.twindialAsked = (window.twindialAsked || 0) + 1;
                     return Promise.resolve('denied');
                 };"""
        asked = "return window.twindialAsked || 0"
        b = self.b
        with self.new_tab((390, 844), [b.follow_motion], scripts=[ask]):
            b.accelerate(0, G, 0)
            time.sleep(0.5)
            check(b.js(asked) == 0, "the page asked for the motion before any touch")
            self.stroke(lambda: b.touch([[p] for p in knob_path(LEFT_KNOB, -90, 0)]), QUARTER, 0, "a finger")
            check(b.js(asked) == 1, f"the page asked {b.js(asked)} times for the motion after the first touch")
            before = b.settled()
            self.play(lambda t: (20 * math.sin(2 * math.pi * 5 * t), G, 0), 1)
            check(b.settled() == before, "a shake wiped the picture though the motion was refused")
            b.tap("shake")
            check(poll(lambda: b.canvas() != before, 3), "the Shake button did not wipe")
            check_blank_but_mark(b.settled(), self.pen_x, "after Shake")

    def no_alert(self, seconds=1.0):
        """The text of an alert that comes up within `seconds`, accepted; None if none does."""
        from selenium.common.exceptions import NoAlertPresentException
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                text = self.b.driver.switch_to.alert.text
            except NoAlertPresentException:
                time.sleep(0.05)
                continue
            self.b.accept_alert()
            return text
        return None

    def check_keys_go_to_the_toy(self, button):
        """After a tap on `button`, no element keeps the keyboard's focus, and Space (which the toy ignores)
        neither brings up an alert nor changes the picture."""
        b = self.b
        before = b.settled()
        b.press("Space")
        again = self.no_alert()
        check(again is None, f"Space after a tap on {button} brought up {again!r}")
        check(b.settled() == before, f"Space after a tap on {button} changed the picture")
        focused = b.js("var e = document.activeElement; return e && e.id")
        check(not focused, f"after a tap on {button} the keyboard's focus is on #{focused}")

    def phone_buttons_leave_no_focus(self):
        """A tap on Shake or Save does its one thing and leaves no keyboard focus behind (a tablet with a
        keyboard): Space after it does nothing, and Enter after Save saves once, as the toy's key."""
        b = self.b
        line = lambda: b.touch([[p] for p in knob_path(LEFT_KNOB, -90, 0)])
        with self.new_tab((390, 844)):
            self.stroke(line, QUARTER, 0, "a finger")
            before = b.settled()
            b.tap("shake")
            check(poll(lambda: b.canvas() != before, 3), "Shake did not wipe")
            self.stroke(line, QUARTER, 0, "a finger after Shake")
            self.check_keys_go_to_the_toy("Shake")
            text = b.alert_after(lambda: b.tap("save"))
            check(text == SAVED, f"Save brought up {text!r}")
            self.check_keys_go_to_the_toy("Save")
            text = b.alert_on("Enter")
            check(text == SAVED, f"Enter after a tap on Save brought up {text!r}")
            again = self.no_alert()
            check(again is None, f"Enter after a tap on Save saved twice: {again!r}")

    def phone_save_shares_a_png(self):
        """Where the browser shares files, Save on a phone hands the share sheet one PNG image, the same
        bytes as the desktop's snapshot. Shared, the alert confirms the save and nothing is downloaded; the
        sheet closed without a choice (AbortError), the alert says nothing was saved, nothing is
        downloaded, and Save offers the sheet again; the sheet failing otherwise (NotAllowedError: the
        gesture too old), save.bmp is downloaded and the alert confirms the save."""
        b = self.b
        for answer, saved, downloaded in ((None, True, []), ("AbortError", False, []),
                                          ("NotAllowedError", True, ["save.bmp"])):
            what = f"the share sheet answering {answer or 'shared'}"
            self.clear_downloads()
            with self.new_tab((390, 844), scripts=[share_sheet(answer)]):
                for tries in (1, 2) if not saved else (1,):
                    text = b.alert_after(lambda: b.tap("save"))
                    if saved:
                        check(text == SAVED, f"{what}: the alert says {text!r}")
                    else:
                        check(SAVED not in text and "not saved" in text, f"{what}: the alert says {text!r}")
                    shared = poll(lambda: b.js("return window.twindialShared || null"), 3)
                    check(shared and len(shared) == tries and len(shared[-1]) == 1,
                          f"{what}: the share sheet was handed {shared!r}"[:300])
                name, kind, data = shared[0][0]
                check((name, kind) == ("save.png", "image/png"),
                      f"{what}: the share sheet was handed {name!r} of type {kind!r}")
                check(base64.b64decode(data) == self.desktop.snapshot, f"{what}: the file shared is not the "
                                                                       f"desktop's snapshot")
                if downloaded:
                    check(poll(lambda: sorted(os.listdir(b.downloads)) == downloaded, 10),
                          f"{what}: the downloads are {os.listdir(b.downloads)}, not {downloaded}")
                else:
                    time.sleep(0.5)
                    check(os.listdir(b.downloads) == [], f"{what}: Save downloaded {os.listdir(b.downloads)}")

if __name__ == "__main__":
    sys.exit(main(__doc__, Cases, desktop=True))
