"""The page in headless Chromium, for the web tests and the web budgets.

    with Browser(env=server.client_env()) as b:   # Debian's chromium, driven by chromedriver
        b.open("build-web/index.html")             # from file://
        b.first_picture()                          # harness.images.Image of the canvas, once the toy shows
        b.key("ArrowRight", down=True) ...         # trusted key events (DevTools protocol)
        b.touch([[(x, y)]...]) / b.drag(...) / b.wheel(...)   # trusted touches, pens, mice, wheels

Chromium runs as root here, with a fresh profile, no network services, and
its downloads into a folder of the test's own (`downloads`).
"""
import base64
import math
import os
import shutil
import subprocess
import tempfile
import time

from harness.images import Image, settled, showing_toy
from harness.outcomes import check, poll
from harness.processes import cpu_seconds
from harness.toy_header import toy

# A desktop's window, whose viewport (1000x707 CSS pixels) holds the toy at 100% with its help under it.
FLAGS = ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--window-size=1000,850")

# The keys the tests type: DOM key, code, Windows code, location.
KEYS = {
    "ArrowLeft": ("ArrowLeft", "ArrowLeft", 37, 0), "ArrowUp": ("ArrowUp", "ArrowUp", 38, 0),
    "ArrowRight": ("ArrowRight", "ArrowRight", 39, 0), "ArrowDown": ("ArrowDown", "ArrowDown", 40, 0),
    "Backspace": ("Backspace", "Backspace", 8, 0), "Enter": ("Enter", "Enter", 13, 0),
    "Escape": ("Escape", "Escape", 27, 0),
    "Space": (" ", "Space", 32, 0),
    # The keypad's 6 with NumLock on (the digit) and off (the arrow printed on it).
    "Numpad6": ("6", "Numpad6", 102, 3), "Numpad6-off": ("ArrowRight", "Numpad6", 39, 3),
}

# Records every putImageData on the page's canvases: [x, y, width, height, time].
RECORD_PRESENTS = """
if (!window.twindialPresents) {
    window.twindialPresents = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (image, x, y) {
        window.twindialPresents.push([x, y, image.width, image.height, performance.now()]);
        return put.apply(this, arguments);
    };
}
"""


class Browser:
    def __init__(self, env=None, flags=()):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix="twindial-chromium-")
        self.downloads = os.path.join(self.profile, "downloads")
        os.makedirs(self.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in FLAGS + tuple(flags):
            options.add_argument(flag)
        options.add_argument("--user-data-dir=" + os.path.join(self.profile, "profile"))
        # An alert the page opens is left for the test to read and accept.
        options.set_capability("unhandledPromptBehavior", "ignore")
        # What the pages write to the console, for console_errors().
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        options.add_experimental_option("prefs", {"download.default_directory": self.downloads,
                                                  "download.prompt_for_download": False})
        service = Service("/usr/bin/chromedriver", env=dict(os.environ, **(env or {})))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the page ---------------------------------------------------------------

    def open(self, page):
        self.driver.get("file://" + os.path.abspath(page))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def worker_replaced(self, old, timeout=60):
        """Waits until a new service worker of the page is at work in place of the one whose caches are
        `old`: one active, none installing or waiting, and none of the caches `old` left (a new worker
        deletes them once it is active). Until then a start of the page is still the old worker's: its
        install (fetching, checking and keeping every file) takes a while, longer on a busy machine.
        Fails after timeout seconds, saying where the worker and the caches stood."""
        state = ("return navigator.serviceWorker.getRegistration().then(async r => ({caches: await caches.keys(),"
                 " active: r && r.active && r.active.state, installing: !!(r && r.installing),"
                 " waiting: !!(r && r.waiting)}))")
        last = {}

        def replaced():
            last.update(self.js(state))
            return (last["active"] == "activated" and not last["installing"] and not last["waiting"]
                    and not set(last["caches"]) & set(old))
        check(poll(replaced, timeout, 0.2), f"no new service worker at work within {timeout} s: {last}")

    def canvas(self, whole=False):
        """The canvas as an Image: the Screen's picture, each of its pixels read from the first device
        pixel of the block the canvas enlarges it to (on a scaled page); `whole`: every pixel."""
        url = self.js("return document.getElementById('canvas').toDataURL('image/png')")
        check(url.startswith("data:image/png;base64,"), "the canvas gave no PNG")
        img = png_image(base64.b64decode(url.split(",", 1)[1]))
        if whole or (img.w, img.h) == (SCREEN_W, SCREEN_H):
            return img
        pixels = pixel_array(img)[first_pixels(SCREEN_H, img.h)][:, first_pixels(SCREEN_W, img.w)]
        return Image(SCREEN_W, SCREEN_H, pixels.tobytes())

    def screenshot(self):
        """What the page shows, in device pixels (DevTools' screenshot of the viewport)."""
        data = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"]
        return png_image(base64.b64decode(data))

    def emulate(self, width, height, scale, phone=False):
        """Plays a device through DevTools: a viewport of width x height CSS pixels at `scale` device pixels
        each (0: the display's own); a phone's is laid out as a phone lays pages out (its viewport tag),
        touch is its main pointer (pointer: coarse), and wider than high it is turned sideways."""
        landscape = width > height
        metrics = {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": phone}
        if phone:
            metrics["screenOrientation"] = {"type": "landscapePrimary" if landscape else "portraitPrimary",
                                            "angle": 90 if landscape else 0}
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": phone, "maxTouchPoints": 5})

    def fitted(self, width, height, timeout=5):
        """Waits until the canvas holds width x height device pixels; true if it does."""
        return poll(lambda: self.js("var c = document.getElementById('canvas'); return [c.width, c.height]")
                    == [width, height], timeout)

    def first_picture(self, timeout=20):
        """Waits until the toy's body shows on the canvas; returns that picture."""
        return showing_toy(self.canvas, timeout, 0.1)

    def settled(self, timeout=5):
        """The canvas once two looks 0.1 s apart agree."""
        return settled(self.canvas, timeout)

    def console_errors(self):
        """The errors written to the console of any page since the last call: [text]."""
        return [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]

    def record_events(self, types):
        """Notes the page's time of each event of `types` from now on ([type, time] in events()), as
        the page hears it, before any listener of its own."""
        self.js("""window.twindialEvents = [];
                   for (const type of arguments[0])
                       window.addEventListener(type, e => window.twindialEvents.push([e.type, performance.now()]),
                                               true);""", list(types))

    def events(self):
        return self.js("return window.twindialEvents.slice()")

    def record_presents(self):
        self.js(RECORD_PRESENTS)
        self.js("window.twindialPresents.length = 0")

    def presents(self):
        return self.js("return window.twindialPresents.slice()")

    # -- keys and notices -------------------------------------------------------

    def key(self, name, down=True, repeat=False):
        """A trusted key event, as the browser gets it from the keyboard."""
        key, code, vk, location = KEYS[name]
        event = {"type": "keyDown" if down else "keyUp", "key": key, "code": code,
                 "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk, "isKeypad": location == 3,
                 "autoRepeat": repeat}
        if len(key) == 1 and down:
            event.update(type="keyDown", text=key)
        from selenium.common.exceptions import UnexpectedAlertPresentException
        try:
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", event)
        except UnexpectedAlertPresentException:
            # The page took the key and opened an alert before the browser
            # said it had: the key went through.
            pass

    def press(self, name):
        self.key(name, True)
        self.key(name, False)

    def hold(self, name, seconds):
        """Holds a key with the auto-repeat a keyboard makes (every 33 ms after 0.25 s);
        returns (surely, at most) how long it was held."""
        before = time.monotonic()
        self.key(name, True)
        after = time.monotonic()
        while time.monotonic() - after < seconds:
            time.sleep(0.033)
            if time.monotonic() - after > 0.25:
                self.key(name, True, repeat=True)
        self.key(name, False)
        return time.monotonic() - after, time.monotonic() - before

    def leave(self, seconds=0.5):
        """Leaves the page for a new tab of its own for `seconds`, and comes back."""
        page = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        time.sleep(seconds)
        self.driver.close()
        self.driver.switch_to.window(page)

    # -- touches, pens, the mouse and the wheel ----------------------------------

    def canvas_rect(self):
        """The canvas's place on the page: (left, top, width, height) in CSS pixels of the viewport."""
        return self.canvas_place()[:4]

    def canvas_place(self):
        """canvas_rect() and the canvas's size in its own pixels, (width, height)."""
        return tuple(self.js("var c = document.getElementById('canvas'), r = c.getBoundingClientRect();"
                             "return [r.left, r.top, r.width, r.height, c.width, c.height]"))

    def on_canvas(self, sx, sy, place=None):
        """The page point (CSS pixels of the viewport) where Screen point (sx, sy) is shown on the
        canvas, Screen pixel i's centre at i, placed in the block of canvas pixels that shows pixel i
        as within pixel i; `place`: the canvas_place() when known."""
        left, top, width, height, pixels_w, pixels_h = place or self.canvas_place()

        def along(s, screen, pixels, css):
            i = math.floor(s + 0.5)
            first, end = (-(-i * pixels // screen)), (-(-(i + 1) * pixels // screen))
            return (first + (s - i + 0.5) * (end - first)) * css / pixels
        return left + along(sx, SCREEN_W, pixels_w, width), top + along(sy, SCREEN_H, pixels_h, height)

    def touch_event(self, kind, fingers=(), place=None):
        """One touch event ("touchStart", "touchMove", "touchEnd"): the fingers down, finger i at Screen
        point fingers[i] on the canvas; `place`: the canvas_place() when known."""
        place = place or (self.canvas_place() if fingers else None)
        points = [dict(zip(("x", "y"), self.on_canvas(*at, place)), id=i) for i, at in enumerate(fingers)]
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def touch(self, frames):
        """Fingers on the touch screen: each frame is the [(sx, sy)] of the fingers down at once, in
        Screen points on the canvas (finger i is the i-th of each frame); they lift after the last."""
        place = self.canvas_place()
        for n, frame in enumerate(frames):
            self.touch_event("touchStart" if n == 0 else "touchMove", frame, place)
        self.touch_event("touchEnd")

    def drag(self, path, pointer_type):
        """A pen ("pen") or the mouse ("mouse") pressed at the first Screen point of `path` on the
        canvas, moved along it and lifted."""
        cdp = self.driver.execute_cdp_cmd
        place = self.canvas_place()
        points = [self.on_canvas(*at, place) for at in path]
        event = {"pointerType": pointer_type, "button": "left", "clickCount": 1}
        cdp("Input.dispatchMouseEvent", dict(event, type="mouseMoved", x=points[0][0], y=points[0][1],
                                             button="none", buttons=0))
        cdp("Input.dispatchMouseEvent", dict(event, type="mousePressed", x=points[0][0], y=points[0][1], buttons=1))
        for x, y in points[1:]:
            cdp("Input.dispatchMouseEvent", dict(event, type="mouseMoved", x=x, y=y, buttons=1))
        cdp("Input.dispatchMouseEvent", dict(event, type="mouseReleased", x=points[-1][0], y=points[-1][1],
                                             buttons=0))

    def tap(self, element_id):
        """A finger's tap on the middle of an element of the page."""
        x, y = self.js("var r = document.getElementById(arguments[0]).getBoundingClientRect();"
                       "return [r.left + r.width / 2, r.top + r.height / 2]", element_id)
        from selenium.common.exceptions import UnexpectedAlertPresentException
        cdp = self.driver.execute_cdp_cmd
        cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        try:
            cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        except UnexpectedAlertPresentException:
            pass  # the tap went through, and the page opened an alert before the browser said so

    def follow_motion(self):
        """Lets the test play the device's accelerometer (DevTools' sensor overrides; Chromium tells the
        page devicemotion from it). Before the page is opened: a page that listens without one hears
        that there is none."""
        self.driver.execute_cdp_cmd("Emulation.setSensorOverrideEnabled", {"enabled": True, "type": "accelerometer"})

    def accelerate(self, x, y, z):
        """The accelerometer measures (x, y, z) m/s^2, gravity included, from now on."""
        self.driver.execute_cdp_cmd("Emulation.setSensorOverrideReadings",
                                    {"type": "accelerometer", "reading": {"xyz": {"x": x, "y": y, "z": z}}})

    def wheel(self, sx, sy, right=0, down=0):
        """Wheel events over Screen point (sx, sy) of the canvas, in CSS pixels as Chromium gives a
        common wheel's notch on Windows: 100 a notch."""
        x, y = self.on_canvas(sx, sy)
        self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y,
                                                                 "deltaX": right, "deltaY": down})

    def alert(self, timeout=10):
        """The text of the alert that is up, waiting for one."""
        from selenium.common.exceptions import NoAlertPresentException
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self.driver.switch_to.alert.text
            except NoAlertPresentException:
                check(time.monotonic() < deadline, f"no alert within {timeout} s")
                time.sleep(0.05)

    def accept_alert(self):
        self.driver.switch_to.alert.accept()

    def alert_on(self, name, before_accept=None):
        """Presses a key that opens an alert; returns the alert's text once it is
        accepted (after before_accept(), when given). The key is released
        after the alert, since a release sent while it is up would not reach
        the page."""
        text = self.alert_after(lambda: self.key(name, True), before_accept)
        self.key(name, False)
        return text

    def alert_after(self, act, before_accept=None):
        """act() opens an alert; returns its text once it is accepted (after before_accept(), when given)."""
        act()
        text = self.alert()
        if before_accept is not None:
            before_accept()
        self.accept_alert()
        return text


SCREEN_W, SCREEN_H = toy().width, toy().height


def first_pixels(screen, device):
    """numpy index of the first of the `device` pixels that show each of `screen` pixels enlarged by
    nearest neighbour: ceil(i * device / screen)."""
    import numpy as np
    return (np.arange(screen) * device + screen - 1) // screen


def pixel_array(img):
    """An Image as a numpy array of h x w x 3 bytes."""
    import numpy as np
    return np.frombuffer(img.data, dtype=np.uint8).reshape(img.h, img.w, 3)


def png_image(data):
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(data)
        f.flush()
        return Image.load("png:" + f.name)


def renderer_cpu(browser):
    """The CPU seconds the renderer processes of a Browser have used, every thread's
    (/proc/PID/task/*/schedstat): what the page costs."""
    pids = renderer_pids(browser.driver.service.process.pid)
    check(pids, "no renderer process found")
    return sum(cpu_seconds(pid) for pid in pids)


def renderer_pids(browser_pid):
    """The renderer processes among a browser's descendants."""
    found, todo = [], [browser_pid]
    while todo:
        pid = todo.pop()
        r = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True)
        for child in map(int, r.stdout.split()):
            todo.append(child)
            try:
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    if b"--type=renderer" in f.read():
                        found.append(child)
            except OSError:
                pass
    return found


class Site:
    """A static web site on 127.0.0.1 that serves `folder`, as any static host serves files; started at once,
    stopped by stop() or at the end of a with block. `url` is the folder's address."""

    def __init__(self, folder):
        import functools
        import http.server
        import threading

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        if self.thread is not None:
            self.server.shutdown()
            self.server.server_close()
            self.thread.join()
            self.thread = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def rgba_array(path):
    """A picture file as a numpy array of h x w x 4 bytes (red, green, blue, alpha)."""
    import numpy as np
    size = subprocess.run(["convert", path, "-format", "%w %h", "info:"], check=True, capture_output=True,
                          text=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    return np.frombuffer(data, dtype=np.uint8).reshape(h, w, 4)
