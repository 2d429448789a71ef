"""The web page's fixture, on which every web suite (tests/e2e/web*_e2e.py) runs its cases: what the
Linux build shows first and saves, the page opened afresh in a tab of its own, a stroke of the pen, a
save, the rattle heard, the toy fitting the viewport.

    class Cases(PageCases):
        CASES = ("first_picture", ...)          # methods, run in order
    sys.exit(main(__doc__, Cases, desktop=True))   # SUITE.py INDEX_HTML LINUX_TWINDIAL

Each suite's page goes to Debian's Chromium (harness.web.Browser), its sound to a PulseAudio server of
the suite's own (harness.soundserver).
"""
import contextlib
import json
import os
import shutil
import sys
import time

import numpy as np

from harness import runner, soundcheck as sc, web, x11
from harness.cases.drawing import MARK, check_stroke
from harness.cases.sound import GAIN_TOLERANCE
from harness.outcomes import check, poll
from harness.soundserver import SoundServer

WATCHDOG_S = 300
SAVED = "image saved to current_image, Please backup your image before starting a new one!"
AUDIO_BUFFER = ("--audio-buffer-size=4096",)  # frames: about 93 ms


def share_sheet(answer=None):
    """Web Share as a phone's browser has it (Chromium on Linux has none), to set up before the page
    loads: canShare says yes to files; share() keeps what it was handed in window.twindialShared for the
    test to read ([[name, type, base64]] a share), then resolves, or rejects with a DOMException named
    `answer` (AbortError: the sheet closed without a choice)."""
    return """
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
            const answer = %s;
            if (answer) throw new DOMException('the test says no', answer);
        }});
    """ % json.dumps(answer)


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


class PageCases:
    """A suite's cases on one browser: CASES names its methods, run in order. The pen's place on the
    page opened last is carried from one case to the next."""

    CASES = ()

    def __init__(self, page, desktop, browser, sound, work):
        self.page, self.desktop, self.b, self.sound, self.work = page, desktop, browser, sound, work
        self.pen_x, self.pen_y = MARK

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

    def stroke(self, act, dx, dy, what):
        """Does act(); the pen must go straight (dx, dy) from where it is, and nothing else change."""
        before = self.b.settled()
        act()
        start = (self.pen_x, self.pen_y)
        end = (self.pen_x + dx, self.pen_y + dy)
        check_stroke(before, self.b.settled(), start, end, what)
        self.pen_x, self.pen_y = end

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

    @contextlib.contextmanager
    def new_tab(self, phone=None, before_load=(), url=None, scripts=()):
        """The page opened afresh in a tab of its own, closed at the end; `phone`: (width, height) of a
        phone's viewport at scale 3 to play; before_load(): what is set up before the page loads;
        `scripts`: sources run in the page before its own; `url`: where the page is (else the file)."""
        b = self.b
        first = b.driver.current_window_handle
        b.driver.switch_to.new_window("tab")
        try:
            for setup in before_load:
                setup()
            for source in scripts:
                b.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": source})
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

    def clear_downloads(self):
        for name in os.listdir(self.b.downloads):
            os.remove(os.path.join(self.b.downloads, name))

    def cases(self):
        return [(name, getattr(self, name)) for name in self.CASES]


def main(usage, cases, desktop=False, watchdog_s=WATCHDOG_S):
    """Runs a suite of `cases` (a PageCases) on the page given on the command line, with the Linux
    build's first picture and snapshot when `desktop`; returns the exit status."""
    if len(sys.argv) != 3:
        sys.exit(usage.split("\n\n")[1] if "\n\n" in usage else usage)
    page, exe = sys.argv[1], sys.argv[2]

    def body(run):
        check(os.path.isfile(page), f"no page at {page}")
        reference = Desktop(exe, run.work) if desktop else None
        # Chromium's output buffer as large as the sound tests give the
        # desktop builds: on a busy machine a short one runs dry.
        with SoundServer() as sound, web.Browser(env=sound.client_env(), flags=AUDIO_BUFFER) as browser:
            run.cases(cases(page, reference, browser, sound, run.work).cases())
    return runner.main(body, watchdog_s, x11.TOOLS)
