#!/usr/bin/env python3
"""End-to-end tests of the web page in headless Chromium.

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
layout, the alert's text); leaving the page with an arrow held; Escape
(the notice, then no pass, then "Start again"); a touch as a new tab's
first gesture lets its audio start. Between them, at display scales 1.25
to 3 (DevTools' play of a display) a screenshot shows every toy pixel as a
block of its own colour. On phones (DevTools' device play, each in a tab
of its own): the toy fits upright and sideways and keeps its picture;
fingers on the knobs draw and no gesture moves the page; Save downloads
the desktop's snapshot and Shake wipes with the rattle; a shake of the
device (DevTools' accelerometer) wipes once, a tilt or a bump does not;
a browser that asks for the motion is asked on the first touch; a tap on
a button leaves no keyboard focus; Save hands a PNG to the share sheet
where the browser shares files (played by the test); Full screen. In
laptop windows (1366x643, 1280x577 at 100% and 200%) and small ones
(600x500, 400x300) all of the page is in view, and the toy shows only its
colours. Input counted in passes: a key, a finger and a wheel notch move
the pen at the next pass; quick taps of an arrow each draw. Served from
127.0.0.1 (the web archive's files, as a static host serves them): the
page is installable (DevTools' installability check, the manifest and its
icons), starts and plays with the site gone, and a new release arrives by
the second start with the old release's cache deleted; opened as a file
it asks for no worker and writes no console error. A game controller
shown to the page after it loaded (a scripted navigator.getGamepads): its
sticks, D-pad, Y and Start.
Prints "PASS name" / "FAIL name: why" per case and "N passed, M failed".
"""
import base64
import contextlib
import hashlib
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import numpy as np  # noqa: E402

from harness import runner, soundcheck as sc, web, x11  # noqa: E402
from harness.cases.drawing import (LEFT_KNOB, MARK, NOTCH, QUARTER, RIGHT_KNOB, TOY, check_blank_but_mark,  # noqa: E402
                                   check_drawn, check_stroke, knob_path, trail_end)
from harness.cases.sound import GAIN_TOLERANCE  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402
from harness.soundserver import SoundServer  # noqa: E402
from harness.toy_header import SOURCE_DIR  # noqa: E402

WATCHDOG_S = 300
SAVED = "image saved to current_image, Please backup your image before starting a new one!"
EXIT_NOTICE = "Visit https://twindial.example for product updates and more info on Twindial"
AUDIO_BUFFER = ("--audio-buffer-size=4096",)  # frames: about 93 ms
G = 9.81  # m/s^2: gravity, which a phone held still and upright measures along its y axis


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


# A game controller for the page: navigator.getGamepads() answers the test's pads (in the standard
# layout), and gamepadconnected is told when one is first given, as a browser tells it once a button of
# a pad is pressed while the page is shown. Set up before the page loads.
SCRIPTED_PADS = """
window.twindialPads = [null, null, null, null];
Object.defineProperty(Navigator.prototype, 'getGamepads',
                      {configurable: true, value: function () { return window.twindialPads; }});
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


class Desktop:
    """What the Linux build shows first and the snapshot file it writes on Enter."""

    def __init__(self, exe, work):
        folder = os.path.join(work, "desktop")
        os.makedirs(os.path.join(folder, "current_save"))
        with x11.XSession() as x:
            prog = x.start([shutil.copy(exe, os.path.join(folder, "twindial"))])
            self.first = prog.first_picture()
            prog.notice("Return")
            prog.dismiss_notice()
        with open(os.path.join(folder, "current_save", "save.bmp"), "rb") as f:
            self.snapshot = f.read()


class Cases:
    def __init__(self, page, desktop, browser, sound, work):
        self.page, self.desktop, self.b, self.sound, self.work = page, desktop, browser, sound, work
        self.pen_x, self.pen_y = MARK
        self.app = None  # the unpacked web archive's folder, once laid out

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

    def heard(self, act, name):
        """The sound recorded while act() is done, and 1.6 s after."""
        path = os.path.join(self.sound.folder, name + ".raw")
        with self.sound.record(path):
            time.sleep(0.3)
            act()
            time.sleep(1.6)
        return self.sound.frames(path)

    def check_one_rattle(self, act, what):
        """act() plays the rattle once, whole, unattenuated and centred."""
        frames = self.heard(act, what.replace(" ", "-"))
        rate = self.sound.rate
        check(np.any(frames != 0), f"nothing was heard after {what}")
        # The browser brings the sample to the device rate by linear interpolation.
        rattle = sc.Rattle()
        ref = rattle.linear(rate)
        onsets = sc.find_voices(frames[:, 0], ref, 1, rate // 60)
        check(len(onsets) == 1, "no rattle heard")
        fits = sc.channel_fits(frames, ref, onsets)
        gains = [round(float(f.gains[0]), 4) for f in fits]
        misfit = max(f.misfit for f in fits)
        span = sc.sound_span(frames.max(axis=1), rate, 64)
        want = sc.sound_span(ref, rate, 64)
        print(f"INFO web: {what}: rattle gains left {gains[0]} right {gains[1]}, misfit {misfit:.2e}, "
              f"heard for {span:.3f} s (the rattle: {want:.3f} s)", flush=True)
        check(all(abs(g - 1) <= GAIN_TOLERANCE for g in gains) and misfit <= GAIN_TOLERANCE,
              f"the rattle plays at gains {gains}, misfit {misfit:.4f}: not whole, unattenuated and centred")
        check(abs(span - want) <= 0.02, f"sound heard for {span:.3f} s, the rattle lasts {want:.3f} s")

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

    # -- the knobs: touches, pens and the wheel, the pen carried from one case to the next --------

    def stroke(self, act, dx, dy, what):
        """Does act(); the pen must go straight (dx, dy) from where it is, and nothing else change."""
        before = self.b.settled()
        act()
        start = (self.pen_x, self.pen_y)
        end = (self.pen_x + dx, self.pen_y + dy)
        check_stroke(before, self.b.settled(), start, end, what)
        self.pen_x, self.pen_y = end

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

    # -- the page on any screen ------------------------------------------------------------------

    def sharp_at_every_scale(self):
        """At 100% the canvas is the Screen, 800x600 CSS pixels, as it always was. At device scales 1.25,
        1.5, 2 and 3 (DevTools' play of a display, each with a viewport a pixel wider, so that the page
        hears of it as of a zoom), the page still shows the toy at 800x600 CSS pixels and each of its
        pixels is a block of device pixels all of the colour the 100% canvas has there: no smoothing,
        nothing shifted. The Screen stays the 100% picture."""
        b = self.b
        shown = b.settled()
        check(b.js("var c = document.getElementById('canvas'); return [c.width, c.height]") == [800, 600],
              "the canvas is not 800x600 at 100%")
        check(b.canvas_rect()[2:] == (800, 600), f"the canvas is {b.canvas_rect()[2:]} CSS pixels at 100%")
        want = web.pixel_array(shown)
        try:
            for n, scale in enumerate((1.25, 1.5, 2, 3)):
                b.emulate(1001 + n, 800, scale)
                b.fitted(round(800 * scale), round(600 * scale))  # a canvas of device pixels, where it is one
                time.sleep(0.3)
                left, top, width, height = b.canvas_rect()
                check((width, height) == (800, 600), f"at {scale} the toy is {width}x{height} CSS pixels")
                x0, y0, w, h = round(left * scale), round(top * scale), round(800 * scale), round(600 * scale)
                shot = web.pixel_array(b.screenshot())[y0:y0 + h, x0:x0 + w]
                # Device pixel d shows Screen pixel floor(d * 800 / w).
                expect = want[(np.arange(h) * 600) // h][:, (np.arange(w) * 800) // w]
                bad = np.argwhere(np.any(shot != expect, axis=2))
                check(len(bad) == 0, f"at {scale}, {len(bad)} of {w * h} device pixels differ from the toy's pixel "
                                     f"there, the first at {tuple(bad[0][::-1]) if len(bad) else ''}: "
                                     f"{shot[tuple(bad[0])] if len(bad) else ''}")
                check(b.canvas() == shown, f"at {scale} the canvas holds another picture")
        finally:
            b.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        check(b.fitted(800, 600), "the canvas is not 800x600 again at 100%")

    def check_shown_sharp(self, what):
        """What the page shows of the toy (a screenshot) is the canvas: its pixels one to one where the
        canvas has a device pixel for each shown, else (a toy shrunk below its backing store) only colours
        the canvas has, never one made up by blending neighbours."""
        b = self.b
        scale = b.js("return devicePixelRatio")
        left, top, width, height, pixels_w, pixels_h = b.canvas_place()
        x0, y0, w, h = round(left * scale), round(top * scale), round(width * scale), round(height * scale)
        shot = web.pixel_array(b.screenshot())[y0:y0 + h, x0:x0 + w]
        canvas = web.pixel_array(b.canvas(whole=True))
        if (w, h) == (pixels_w, pixels_h):
            bad = np.argwhere(np.any(shot != canvas, axis=2))
            check(len(bad) == 0, f"{what}: {len(bad)} of {w * h} shown pixels differ from the canvas's, the first "
                                 f"at {tuple(bad[0][::-1]) if len(bad) else ''}")
            return
        colours = np.unique(canvas.reshape(-1, 3), axis=0)
        shown = shot.reshape(-1, 3)
        code = lambda c: (c[:, 0].astype(np.int64) << 16) | (c[:, 1].astype(np.int64) << 8) | c[:, 2]
        made_up = ~np.isin(code(shown), code(colours))
        check(not made_up.any(), f"{what}: {int(made_up.sum())} of {w * h} shown pixels are of colours the canvas "
                                 f"({pixels_w}x{pixels_h}, shown {w}x{h}) does not have, such as "
                                 f"{shown[made_up][0] if made_up.any() else ''}")

    def emulated(self, width, height, scale, what):
        """The page in a window of width x height CSS pixels at `scale`, once the toy has its size there;
        the page's layout: [innerWidth, innerHeight, scrollWidth, scrollHeight]."""
        b = self.b
        before = b.canvas_place()
        b.emulate(width, height, scale)
        poll(lambda: b.canvas_place() != before, 3)
        time.sleep(0.3)
        return b.js("var p = document.scrollingElement;"
                    "return [innerWidth, innerHeight, p.scrollWidth, p.scrollHeight]")

    def laptop_windows_show_all_sharp(self):
        """In a laptop's browser window (1366x643 and 1280x577 CSS pixels, at 100% and at a device scale of
        2), the toy and its help are all in view and nothing scrolls; the toy is 800x600 CSS pixels where
        that fits, else as large as fits, and sharp."""
        b = self.b
        try:
            # Each in a window of another size than the one before, so that the page hears of the scale's
            # change as of a resize.
            for width, height, scale in ((1366, 643, 1), (1280, 577, 2), (1366, 643, 2), (1280, 577, 1)):
                what = f"{width}x{height} at {scale}"
                inner_w, inner_h, scroll_w, scroll_h = self.emulated(width, height, scale, what)
                check(scroll_w <= inner_w and scroll_h <= inner_h,
                      f"{what}: the page is {scroll_w}x{scroll_h} in a {inner_w}x{inner_h} window")
                left, top, w, h = b.canvas_rect()
                help_box = b.js("var r = document.getElementById('keys').getBoundingClientRect();"
                                "return [r.left, r.top, r.right, r.bottom]")
                for name, (x0, y0, x1, y1) in (("toy", (left, top, left + w, top + h)), ("help", help_box)):
                    check(x0 >= 0 and y0 >= 0 and x1 <= inner_w and y1 <= inner_h,
                          f"{what}: the {name} ({x0}, {y0})-({x1}, {y1}) is not all in view")
                if height - 16 >= 600:
                    check((w, h) == (800, 600), f"{what}: the toy is {w}x{h} CSS pixels where 800x600 fit")
                else:
                    check(h >= height - 16 - 3 / scale - 1,
                          f"{what}: the toy is {w:.1f}x{h:.1f} CSS pixels, it could be larger")
                self.check_shown_sharp(what)
        finally:
            b.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        check(b.fitted(800, 600), "the canvas is not 800x600 again at 100%")

    def shrunken_toy_makes_up_no_colour(self):
        """In a window with fewer device pixels than the toy has (600x500 and 400x300 CSS pixels at 100%),
        the toy shown smaller shows only the colours it has."""
        b = self.b
        try:
            for width, height in ((600, 500), (400, 300)):
                self.emulated(width, height, 1, f"{width}x{height}")
                check(b.canvas_rect()[3] < 600, f"at {width}x{height} the toy is not shrunk")
                self.check_shown_sharp(f"{width}x{height} at 1")
        finally:
            b.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        check(b.fitted(800, 600), "the canvas is not 800x600 again at 100%")

    # -- input in time -----------------------------------------------------------------------------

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

    def save(self, act):
        """act() saves a snapshot: the alert confirms it while save.bmp, the picture shown, is there in
        the downloads already; its bytes."""
        shown = self.b.settled()
        save = os.path.join(self.b.downloads, "save.bmp")
        downloaded = []

        def download():
            downloaded.append(poll(lambda: os.path.exists(save) and not any(
                n.endswith(".crdownload") for n in os.listdir(self.b.downloads)), 10))

        text = self.b.alert_after(act, download)
        check(text == SAVED, f"the alert says {text!r}")
        check(downloaded[0], f"no save.bmp downloaded: {os.listdir(self.b.downloads)}")
        with open(save, "rb") as f:
            data = f.read()
        differ = web.png_image(data).differences(shown)
        check(not differ, f"{len(differ)} pixels of save.bmp differ from the canvas, the first at {differ[:1]}")
        return data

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

    @contextlib.contextmanager
    def new_tab(self, phone=None, before_load=(), url=None):
        """The page opened afresh in a tab of its own, closed at the end; `phone`: (width, height) of a
        phone's viewport at scale 3 to play; before_load(): what is set up before the page loads; `url`:
        where the page is (else the file)."""
        b = self.b
        first = b.driver.current_window_handle
        b.driver.switch_to.new_window("tab")
        try:
            for setup in before_load:
                setup()
            if phone:
                b.emulate(*phone, 3, phone=True)
            if url:
                b.driver.get(url)
            else:
                b.open(self.page)
            b.first_picture()
            self.pen_x, self.pen_y = MARK
            yield b
        finally:
            b.driver.close()
            b.driver.switch_to.window(first)

    def touch_lets_the_page_play(self):
        """On the page opened in a new tab, a touch is the first gesture: it lets the page's audio start."""
        audio = "return Module.twindialAudio ? Module.twindialAudio.state : 'none'"
        with self.new_tab() as b:
            check(b.js(audio) == "suspended", f"the page's audio is {b.js(audio)} before any gesture")
            b.touch([[(400, 300)]])
            check(poll(lambda: b.js(audio) == "running", 3), f"the page's audio is {b.js(audio)} after a touch")

    # -- a phone ----------------------------------------------------------------------------------------

    def check_fits(self, what):
        """The toy is whole inside the viewport, and what goes with it too (its buttons and help line), as
        large as fits: it reaches the page's margins (8 CSS
        pixels) across, or it and its buttons and help line reach them from top to bottom (or it does,
        beside them), to within the steps its size goes by (4 x 3 device pixels). The page neither scrolls
        nor is zoomed."""
        b = self.b
        width, height, scale, zoom, scroll_w, scroll_h, sx, sy = b.js(
            "var p = document.scrollingElement; return [innerWidth, innerHeight, devicePixelRatio, "
            "visualViewport.scale, p.scrollWidth, p.scrollHeight, scrollX, scrollY]")
        left, top, w, h = b.canvas_rect()
        cl, ct, cw, ch = b.js("var r = document.getElementById('toy').nextElementSibling.getBoundingClientRect();"
                              "return [r.left, r.top, r.width, r.height]")
        for name, (x, y, xw, yh) in (("toy", (left, top, w, h)), ("buttons and help line", (cl, ct, cw, ch))):
            check(x >= 0 and y >= 0 and x + xw <= width and y + yh <= height,
                  f"{what}: the {name} at ({x}, {y}) {xw}x{yh} are not inside the {width}x{height} viewport")
        check(zoom == 1 and (sx, sy) == (0, 0) and scroll_w <= width and scroll_h <= height,
              f"{what}: the page is zoomed {zoom}, scrolled to ({sx}, {sy}), {scroll_w}x{scroll_h} in a "
              f"{width}x{height} viewport")
        beside = ct < top + h
        across = max(left + w, cl + cw) - left if beside else w
        down = max(top + h, ct + ch) - min(top, ct)
        slack = 4 / scale + 1
        check(across >= width - 16 - slack or down >= height - 16 - slack,
              f"{what}: the toy is {w:.1f}x{h:.1f} CSS pixels, and with what goes with it {across:.1f} across "
              f"and {down:.1f} down in a {width}x{height} viewport: it could be larger")
        return h

    def phone_fits_either_way(self):
        """On a phone (390x844 at scale 3, and a smaller one, 360x640) the toy fits, held upright, turned
        sideways and upright again, and keeps its picture."""
        for width, height in ((390, 844), (360, 640)):
            with self.new_tab((width, height)) as b:
                b.touch([[p] for p in knob_path(LEFT_KNOB, -90, 0)])
                shown = b.settled()
                heights = [self.check_fits(f"upright at {width}x{height}")]
                for turned in ((height, width), (width, height)):
                    b.emulate(*turned, 3, phone=True)
                    check(poll(lambda: b.canvas_rect()[3] != heights[-1], 5), f"the toy kept its size at {turned}")
                    time.sleep(0.3)
                    heights.append(self.check_fits(f"at {turned[0]}x{turned[1]}"))
                    check(b.canvas() == shown, f"at {turned[0]}x{turned[1]} the toy shows another picture")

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
        for name in os.listdir(b.downloads):
            os.remove(os.path.join(b.downloads, name))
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
        with self.new_tab((390, 844), [b.follow_motion, lambda: b.driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument", {"source": ask})]):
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

    # Web Share as a phone's browser has it (Chromium on Linux has none): canShare says yes to files,
    # share() keeps what it was handed for the test to read.
    SHARE = """
        Object.defineProperty(navigator, 'canShare', {value: data => !!(data && data.files && data.files.length)});
        Object.defineProperty(navigator, 'share', {value: async data => {
            const files = [];
            for (const f of data.files) {
                const bytes = new Uint8Array(await f.arrayBuffer());
                let text = '';
                for (let i = 0; i < bytes.length; i += 8192)
                    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
                files.push([f.name, f.type, btoa(text)]);
            }
            (window.twindialShared = window.twindialShared || []).push(files);
        }});
    """

    def phone_save_shares_a_png(self):
        """Where the browser shares files, Save on a phone hands the share sheet one PNG image, the same
        bytes as the desktop's snapshot, downloads nothing, and the alert still confirms it."""
        b = self.b
        for name in os.listdir(b.downloads):
            os.remove(os.path.join(b.downloads, name))
        with self.new_tab((390, 844), [lambda: b.driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument", {"source": self.SHARE})]):
            text = b.alert_after(lambda: b.tap("save"))
            check(text == SAVED, f"the alert says {text!r}")
            shared = poll(lambda: b.js("return window.twindialShared || null"), 3)
            check(shared and len(shared) == 1 and len(shared[0]) == 1, f"the share sheet was handed {shared!r}"[:300])
            name, kind, data = shared[0][0]
            check((name, kind) == ("save.png", "image/png"), f"the share sheet was handed {name!r} of type {kind!r}")
            check(base64.b64decode(data) == self.desktop.snapshot, "the file shared is not the desktop's snapshot")
            time.sleep(0.5)
            check(os.listdir(b.downloads) == [], f"Save downloaded {os.listdir(b.downloads)} as well")

    def phone_full_screen(self):
        """On a phone held sideways, Full screen gives the page the whole screen, where the toy is the
        largest that fits with its buttons; a second tap leaves full screen and the page is as it was.
        The tap leaves no keyboard focus behind. (DevTools' phone keeps its viewport in full screen, where
        a phone's grows by the browser's bars.)"""
        b = self.b
        in_full_screen = "return document.fullscreenElement == document.documentElement"
        with self.new_tab((844, 390)):
            shown = b.settled()
            height = self.check_fits("before full screen")
            b.tap("fullscreen")
            check(poll(lambda: b.js(in_full_screen), 3), "the page is not in full screen after a tap on Full screen")
            time.sleep(0.3)
            self.check_fits("in full screen")
            check(not b.js("var e = document.activeElement; return e && e.id"), "Full screen kept the focus")
            check(b.canvas() == shown, "the toy shows another picture in full screen")
            b.tap("fullscreen")
            check(poll(lambda: not b.js(in_full_screen), 3), "a second tap on Full screen did not leave it")
            check(poll(lambda: b.canvas_rect()[3] == height, 3), f"the toy is {b.canvas_rect()[3]} CSS pixels high "
                                                                 f"after full screen, not {height} as before")
            self.check_fits("after full screen")

    # -- the page served from a web site: an app a phone keeps ----------------------------------------

    def site_folder(self):
        """A copy of its own of the unpacked web archive's folder (twindial-web/): laid out by the build's
        install step where the page is a build's, else the page's folder."""
        if self.app is None:
            build = os.path.dirname(os.path.abspath(self.page))
            self.app = build
            if os.path.isfile(os.path.join(build, "CMakeCache.txt")):
                prefix = os.path.join(self.work, "web-install")
                subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True)
                self.app = os.path.join(prefix, "twindial-web")
        return shutil.copytree(self.app, tempfile.mkdtemp(dir=self.work, prefix="site-"), dirs_exist_ok=True)

    def worker_ready(self, timeout=20):
        """Waits until the page's service worker is active; the names of the page's caches then."""
        b = self.b
        active = ("return navigator.serviceWorker.getRegistration()"
                  ".then(r => !!(r && r.active && r.active.state == 'activated'))")
        check(poll(lambda: b.js(active), timeout, 0.2), f"no service worker active within {timeout} s")
        return b.js("return caches.keys()")

    def file_page_asks_for_no_worker(self):
        """Opened as a file, the page is one file as ever: it registers no service worker, links no
        manifest, and writes no error to the console."""
        b = self.b
        count = """window.twindialRegistered = 0;
                   if (window.ServiceWorkerContainer) {
                       const register = ServiceWorkerContainer.prototype.register;
                       ServiceWorkerContainer.prototype.register = function () {
                           window.twindialRegistered++;
                           return register.apply(this, arguments);
                       };
                   }"""
        b.console_errors()
        with self.new_tab(before_load=[lambda: b.driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument", {"source": count})]):
            time.sleep(1)
            check(b.js("return document.readyState") == "complete", "the page has not loaded")
            check(b.js("return window.twindialRegistered") == 0, "the page registered a service worker")
            check(b.js("return document.querySelector('link[rel=manifest]') == null"), "the page links a manifest")
            errors = b.console_errors()
            check(errors == [], f"the console shows errors: {errors}")

    def app_installable(self):
        """Served from 127.0.0.1 as a static host serves the web archive's files, the page is an app
        Chromium offers to install: no installability error. Its manifest names the toy, has the body's
        red as theme colour, a start URL and scope relative to the page, full screen or standalone, any
        orientation, and icons of 192 and 512 pixels (as the PNG files say), one of them maskable with the
        toy inside the circle a launcher's mask keeps."""
        folder = self.site_folder()
        with web.Site(folder) as site, self.new_tab(url=site.url + "index.html") as b:
            self.worker_ready()
            errors = b.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"]
            check(errors == [], f"Chromium finds the page not installable: {errors}")
            found = b.driver.execute_cdp_cmd("Page.getAppManifest", {})
            check(found.get("url") == site.url + "manifest.webmanifest" and not found.get("errors"),
                  f"the manifest Chromium found: {found.get('url')}, errors {found.get('errors')}")
        with open(os.path.join(folder, "manifest.webmanifest")) as f:
            manifest = json.load(f)
        red = "#%02x%02x%02x" % TOY.body
        for field, ok in (("name", lambda v: v == TOY.title), ("short_name", lambda v: v and len(v) <= 12),
                          ("theme_color", lambda v: v.lower() == red),
                          ("start_url", lambda v: v and not v.startswith("/") and "//" not in v),
                          ("scope", lambda v: v and not v.startswith("/") and "//" not in v),
                          ("display", lambda v: v in ("fullscreen", "standalone")),
                          ("orientation", lambda v: v == "any")):
            check(ok(manifest.get(field)), f"the manifest's {field} is {manifest.get(field)!r}")
        sizes, maskable = set(), []
        for icon in manifest["icons"]:
            path = os.path.join(folder, icon["src"])
            with open(path, "rb") as f:
                head = f.read(24)
            check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{icon['src']} is no PNG")
            w, h = struct.unpack(">II", head[16:24])
            check(icon.get("sizes") == f"{w}x{h}" and w == h, f"{icon['src']} is {w}x{h}, said {icon.get('sizes')}")
            sizes.add(w)
            if "maskable" in icon.get("purpose", "").split():
                maskable.append(path)
        check({192, 512} <= sizes, f"the icons are of sizes {sorted(sizes)}")
        check(maskable, "no icon is maskable")
        for path in maskable:
            pixels = web.rgba_array(path)
            side = pixels.shape[0]
            y, x = np.mgrid[0:side, 0:side]
            outside = np.hypot(x + 0.5 - side / 2, y + 0.5 - side / 2) > 0.4 * side
            check(np.all(pixels[..., 3] == 255), f"{os.path.basename(path)} is not opaque to its edges")
            ground = pixels[0, 0]
            check(np.all(pixels[outside] == ground), f"{os.path.basename(path)} has more than its background "
                                                     f"outside the mask's safe circle")
            check(np.any(np.all(pixels[..., :3] == TOY.body, axis=-1)), f"{os.path.basename(path)} shows no toy")

    def app_offline(self):
        """After one visit, with the site gone, the page starts again from its service worker: an arrow
        draws, Backspace wipes and the rattle is heard."""
        site = web.Site(self.site_folder())
        try:
            with self.new_tab(url=site.url + "index.html") as b:
                self.worker_ready()
                site.stop()
                b.driver.refresh()
                check(poll(lambda: b.js("return !!document.getElementById('canvas')"), 5),
                      f"with the site gone the page did not start: {b.js('return document.title')!r}")
                b.first_picture()
                check(b.js("return !!navigator.serviceWorker.controller"), "the page offline is not the worker's")
                start = trail_end(b.settled(), MARK[0])
                b.hold("ArrowRight", 0.3)
                self.pen_x = trail_end(b.settled(), MARK[0]) - 2
                check(self.pen_x > start, "an arrow drew nothing offline")
                self.check_one_rattle(lambda: b.press("Backspace"), "Backspace offline")
                check_blank_but_mark(b.settled(), self.pen_x, "after Backspace offline")
        finally:
            site.stop()

    def app_new_release_arrives(self):
        """A new release put on the site (the page changed, and so the worker written for it, as the
        build writes it): opened again while online, the page is the new one by the second start, and the
        caches left hold the new release's files only."""
        folder = self.site_folder()
        marker = '<meta name="twindial-release" content="new">'
        with web.Site(folder) as site, self.new_tab(url=site.url + "index.html") as b:
            old = self.worker_ready()
            check(len(old) == 1, f"the caches after the first visit: {old}")
            page = os.path.join(folder, "index.html")
            with open(page, encoding="utf-8") as f:
                html = f.read()
            with open(page, "w", encoding="utf-8") as f:
                f.write(html.replace("<head>", "<head>\n" + marker, 1))
            worker = os.path.join(folder, "service-worker.js")
            with open(worker, encoding="utf-8") as f:
                files = re.findall(r"^\s*'([^']+)': '[0-9a-f]{64}',$", f.read(), re.M)
            subprocess.run(["cmake", "-DTEMPLATE=" + os.path.join(SOURCE_DIR, "platform", "web", "service-worker.js.in"),
                            "-DFOLDER=" + folder, "-DFILES=" + ",".join(files),
                            "-P", os.path.join(SOURCE_DIR, "platform", "web", "service_worker.cmake")],
                           check=True, capture_output=True)
            new_page = "return !!document.querySelector('meta[name=twindial-release]')"
            starts = 0
            while starts < 2 and not b.js(new_page):
                if starts:
                    # The new worker, found at the first start, is installed meanwhile.
                    b.worker_replaced(old)
                b.driver.refresh()
                b.first_picture()
                starts += 1
            check(b.js(new_page), "the page is still the old one after two starts")
            kept = poll(lambda: (lambda k: k if k != old and len(k) == 1 else None)(b.js("return caches.keys()")),
                        20, 0.2)
            check(kept, f"the caches left: {b.js('return caches.keys()')}, the old release's: {old}")
            digests = b.js("""return caches.open(arguments[0]).then(async cache => {
                                  const kept = {};
                                  for (const request of await cache.keys()) {
                                      const bytes = await (await cache.match(request)).arrayBuffer();
                                      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
                                      kept[request.url] = Array.from(digest, x => x.toString(16).padStart(2, '0')).join('');
                                  }
                                  return kept;
                              })""", kept[0])
            want = {}
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    want[site.url + name] = hashlib.sha256(f.read()).hexdigest()
            check(digests == want, f"the cache left holds {sorted(digests)}, not the new release's files "
                                   f"{sorted(want)} byte for byte")
            print(f"INFO web: the new release came at start {starts}", flush=True)

    # -- a game controller ------------------------------------------------------------------------------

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
        with self.new_tab(before_load=[lambda: b.driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument", {"source": SCRIPTED_PADS})]):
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
            for name in os.listdir(b.downloads):
                os.remove(os.path.join(b.downloads, name))
            self.save(lambda: self.pad(pressed=[PAD_START]))
            self.pad()

    def cases(self):
        return [(name, getattr(self, name)) for name in (
            "first_picture", "shake_as_first_key", "held_arrow", "keypad", "touch_turns_each_knob",
            "two_fingers_draw_a_diagonal", "pen_turns_a_knob_the_mouse_does_not", "wheel_notches_turn_the_knobs",
            "leaving_lets_go_of_a_knob", "sharp_at_every_scale", "laptop_windows_show_all_sharp",
            "shrunken_toy_makes_up_no_colour", "snapshot",
            "leaving_releases_a_held_arrow", "escape_ends", "touch_lets_the_page_play", "phone_fits_either_way",
            "phone_knobs_turn_and_nothing_moves", "phone_buttons_shake_and_save", "phone_shaken",
            "phone_motion_asked_on_first_touch", "gamepad_connected_after_load", "phone_buttons_leave_no_focus",
            "phone_save_shares_a_png", "phone_full_screen", "input_moves_the_pen_at_the_next_pass",
            "quick_taps_each_draw", "file_page_asks_for_no_worker", "app_installable", "app_offline",
            "app_new_release_arrives")]


def body(run, page, exe):
    check(os.path.isfile(page), f"no page at {page}")
    desktop = Desktop(exe, run.work)
    # Chromium's output buffer as large as the sound tests give the
    # desktop builds: on a busy machine a short one runs dry.
    with SoundServer() as sound, web.Browser(env=sound.client_env(), flags=AUDIO_BUFFER) as browser:
        run.cases(Cases(page, desktop, browser, sound, run.work).cases())


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: web_e2e.py INDEX_HTML LINUX_TWINDIAL")
    sys.exit(runner.main(lambda run: body(run, sys.argv[1], sys.argv[2]), WATCHDOG_S, x11.TOOLS))
