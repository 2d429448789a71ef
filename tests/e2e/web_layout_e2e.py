#!/usr/bin/env python3
"""End-to-end tests of the web page on any screen, in headless Chromium.

    web_layout_e2e.py INDEX_HTML LINUX_TWINDIAL

The page (build-web/index.html) from file://, played on displays and
windows by DevTools. At display scales 1.25 to 3, and in a desktop's window
(1000x800 CSS pixels, a viewport of 1000x657) at 1.1, 1.75 and 2, the toy is
800x600 CSS pixels and a screenshot shows every toy pixel as a block of its
own colour, its help moved, in smaller type or folded to make room. In laptop windows (1366x643,
1280x577 at 100% and 200%) and small ones (600x500, 400x300) all of the
page is in view, and the toy shows only its colours. On phones (each in a
tab of its own): the toy fits upright and sideways and keeps its picture;
Full screen, which in full screen leaves it and is not offered in an app
opened full screen.
Prints "PASS name" / "FAIL name: why" per case and "N passed, M failed".
"""
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import numpy as np  # noqa: E402

from harness import web  # noqa: E402
from harness.cases.drawing import LEFT_KNOB, knob_path  # noqa: E402
from harness.cases.page import PageCases, main  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402


class Cases(PageCases):
    CASES = ("open_page", "sharp_at_every_scale", "laptop_windows_show_all_sharp", "shrunken_toy_makes_up_no_colour",
             "phone_fits_either_way", "phone_full_screen",
             "app_opened_full_screen_offers_no_full_screen")

    def open_page(self):
        """The page from file:// shows the toy, at 100% in the browser's own window."""
        self.b.open(self.page)
        self.b.first_picture()

    # Viewports (width, height, scale) with room for the toy at 800x600 CSS pixels and its help, moved,
    # in smaller type or folded, each a pixel wider than the one before it, so that the page hears of the
    # scale's change as of a zoom.
    FULL_SIZE = ((1001, 800, 1.25), (1002, 800, 1.5), (1003, 800, 2), (1004, 800, 3), (1000, 657, 2),
                 (1001, 657, 1.1), (1002, 657, 1.75), (1003, 707, 2), (900, 660, 1.5))

    def sharp_at_every_scale(self):
        """At 100% the canvas is the Screen, 800x600 CSS pixels, as it always was. At device scales 1.25,
        1.5, 2 and 3 (DevTools' play of a display, each with a viewport a pixel wider, so that the page
        hears of it as of a zoom), in a desktop's browser window of 1000x800 CSS pixels (a viewport of
        1000x657) at 1.1, 1.75 and 2 and of 1000x850 (this suite's, 1000x707) at 2, and in a window with
        room for the toy and hardly more (900x660), the page still shows the toy at 800x600 CSS pixels and
        each of its pixels is a block of device pixels all of the colour the 100% canvas has there: no
        smoothing, nothing shifted. Its help is in view, or its Help button, which opens it in view;
        nothing scrolls. The Screen stays the 100% picture."""
        b = self.b
        shown = b.settled()
        check(b.js("var c = document.getElementById('canvas'); return [c.width, c.height]") == [800, 600],
              "the canvas is not 800x600 at 100%")
        check(b.canvas_rect()[2:] == (800, 600), f"the canvas is {b.canvas_rect()[2:]} CSS pixels at 100%")
        want = web.pixel_array(shown)
        try:
            for viewport_w, viewport_h, scale in self.FULL_SIZE:
                b.emulate(viewport_w, viewport_h, scale)
                b.fitted(round(800 * scale), round(600 * scale))  # a canvas of device pixels, where it is one
                time.sleep(0.3)
                at = f"in {viewport_w}x{viewport_h} at {scale}"
                left, top, width, height = b.canvas_rect()
                check((width, height) == (800, 600), f"{at} the toy is {width}x{height} CSS pixels")
                x0, y0, w, h = round(left * scale), round(top * scale), round(800 * scale), round(600 * scale)
                shot = web.pixel_array(b.screenshot())[y0:y0 + h, x0:x0 + w]
                # Device pixel d shows Screen pixel floor(d * 800 / w).
                expect = want[(np.arange(h) * 600) // h][:, (np.arange(w) * 800) // w]
                bad = np.argwhere(np.any(shot != expect, axis=2))
                check(len(bad) == 0, f"{at}, {len(bad)} of {w * h} device pixels differ from the toy's pixel "
                                     f"there, the first at {tuple(bad[0][::-1]) if len(bad) else ''}: "
                                     f"{shot[tuple(bad[0])] if len(bad) else ''}")
                check(b.canvas() == shown, f"{at} the canvas holds another picture")
                self.check_help_in_view(at)
                print(f"INFO web: {at}: the layout {b.js('return document.body.className') or 'under'}",
                      flush=True)
        finally:
            b.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        check(b.fitted(800, 600), "the canvas is not 800x600 again at 100%")

    def check_help_in_view(self, what):
        """The page does not scroll, and its help is in view; folded, its Help button is, and opens the help
        in view, and closes it again."""
        b = self.b
        in_view = ("var e = document.getElementById(arguments[0]), r = e.getBoundingClientRect();"
                   "return getComputedStyle(e).display != 'none' && r.width > 0 && r.left >= 0 && r.top >= 0"
                   " && r.right <= innerWidth && r.bottom <= innerHeight")
        scrolls = b.js("var p = document.scrollingElement;"
                       "return p.scrollWidth > innerWidth || p.scrollHeight > innerHeight")
        check(not scrolls, f"{what} the page scrolls")
        if b.js(in_view, "keys"):
            return
        check(b.js(in_view, "help"), f"{what} neither the help nor its Help button is in view")
        b.js("document.getElementById('help').click()")
        check(b.js(in_view, "keys"), f"{what} the Help button does not open the help in view")
        b.js("document.getElementById('help').click()")
        check(not b.js(in_view, "keys"), f"{what} the Help button does not close the help")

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

    def phone_full_screen(self):
        """On a phone held sideways, Full screen gives the page the whole screen, where the toy is the
        largest that fits with its buttons, and the button then says it leaves full screen; a second tap
        leaves full screen and the page is as it was. The tap leaves no keyboard focus behind. (DevTools'
        phone keeps its viewport in full screen, where a phone's grows by the browser's bars.)"""
        b = self.b
        in_full_screen = "return document.fullscreenElement == document.documentElement"
        with self.new_tab((844, 390)):
            shown = b.settled()
            height = self.check_fits("before full screen")
            check(self.full_screen_button() == "Full screen", f"the button says {self.full_screen_button()!r}")
            b.tap("fullscreen")
            check(poll(lambda: b.js(in_full_screen), 3), "the page is not in full screen after a tap on Full screen")
            time.sleep(0.3)
            self.check_fits("in full screen")
            check(poll(lambda: self.full_screen_button() == "Leave full screen", 3),
                  f"in full screen the button says {self.full_screen_button()!r}")
            check(not b.js("var e = document.activeElement; return e && e.id"), "Full screen kept the focus")
            check(b.canvas() == shown, "the toy shows another picture in full screen")
            b.tap("fullscreen")
            check(poll(lambda: not b.js(in_full_screen), 3), "a second tap on Full screen did not leave it")
            check(poll(lambda: b.canvas_rect()[3] == height, 3), f"the toy is {b.canvas_rect()[3]} CSS pixels high "
                                                                 f"after full screen, not {height} as before")
            self.check_fits("after full screen")


    def full_screen_button(self):
        """What the Full screen button says, None where it is not shown."""
        return self.b.js("var e = document.getElementById('fullscreen');"
                         "return e.offsetParent ? e.textContent : null")

    # An app its manifest opens full screen, as an installed app is: the display mode's media query matches
    # (DevTools plays no display mode).
    OPENED_FULL_SCREEN = """
        (() => {
            const matchMedia = window.matchMedia.bind(window);
            window.matchMedia = function (query) {
                if (query.replace(/\\s/g, '') != '(display-mode:fullscreen)') return matchMedia(query);
                const opened = new EventTarget();
                opened.matches = true;
                opened.media = query;
                return opened;
            };
        })();
    """

    def app_opened_full_screen_offers_no_full_screen(self):
        """On a phone, in an app opened full screen (the display mode), where the page cannot leave full
        screen, no Full screen button is shown, and the toy and its other buttons fit."""
        b = self.b
        with self.new_tab((844, 390), scripts=[self.OPENED_FULL_SCREEN]):
            check(b.js("return matchMedia('(display-mode: fullscreen)').matches"), "the display mode is not played")
            check(self.full_screen_button() is None, f"the app shows a button {self.full_screen_button()!r}")
            check(b.js("return !!document.getElementById('save').offsetParent"), "the app shows no Save button")
            self.check_fits("opened full screen")

if __name__ == "__main__":
    sys.exit(main(__doc__, Cases))
