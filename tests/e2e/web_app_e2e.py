#!/usr/bin/env python3
"""End-to-end tests of the web page served from a web site, in headless
Chromium.

    web_app_e2e.py INDEX_HTML LINUX_TWINDIAL

Served from 127.0.0.1 (the web archive's files, as a static host serves
them): the page is installable (DevTools' installability check, the
manifest and its icons), starts and plays with the site gone, also opened
at its folder's address and with a copy in another folder of the same
site; a new release arrives by the second start with the old release's
cache deleted; a host half updated (the new worker, the old page) gets no
worker that keeps the old page as the new release's. Opened as a file it
asks for no worker and writes no console error.
Prints "PASS name" / "FAIL name: why" per case and "N passed, M failed".
"""
import hashlib
import json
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
from selenium.common.exceptions import WebDriverException  # noqa: E402

from harness import web  # noqa: E402
from harness.cases.drawing import MARK, TOY, check_blank_but_mark, trail_end  # noqa: E402
from harness.cases.page import PageCases, main  # noqa: E402
from harness.outcomes import Failure, check, poll  # noqa: E402
from harness.toy_header import SOURCE_DIR  # noqa: E402


class Cases(PageCases):
    app = None  # the unpacked web archive's folder, once laid out
    CASES = ("file_page_asks_for_no_worker", "app_installable", "app_offline", "app_new_release_arrives",
             "app_half_updated_host", "app_in_two_folders_offline")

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

    def worker_active(self, timeout):
        """Whether a service worker of the page is active, waiting up to `timeout` seconds for one."""
        active = ("return navigator.serviceWorker.getRegistration()"
                  ".then(r => !!(r && r.active && r.active.state == 'activated'))")
        return poll(lambda: self.b.js(active), timeout, 0.2)

    def started_offline(self, what):
        """Waits until the page just opened with the site gone has started (its canvas is there), then
        for its first picture; `what` names the page in a failure."""
        b = self.b
        check(poll(lambda: b.js("return !!document.getElementById('canvas')"), 20),
              f"with the site gone, {what} did not start: {b.js('return document.title')!r}")
        b.first_picture()

    def worker_ready(self, timeout=60):
        """Waits until the page's service worker is active; the names of the page's caches then. A worker
        fetches and checks every file of the release first, slow on a busy machine: the deadline is
        generous, and paid only when it fails."""
        check(self.worker_active(timeout), f"no service worker active within {timeout} s")
        return self.b.js("return caches.keys()")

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
        with self.new_tab(scripts=[count]):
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
                self.started_offline("the page")
                check(b.js("return !!navigator.serviceWorker.controller"), "the page offline is not the worker's")
                start = trail_end(b.settled(), MARK[0])
                b.hold("ArrowRight", 0.3)
                self.pen_x = trail_end(b.settled(), MARK[0]) - 2
                check(self.pen_x > start, "an arrow drew nothing offline")
                self.check_one_rattle(lambda: b.press("Backspace"), "Backspace offline")
                check_blank_but_mark(b.settled(), self.pen_x, "after Backspace offline")
        finally:
            site.stop()

    def release_anew(self, folder, marker):
        """Makes the site's `folder` a new release, as the build writes one: `marker` goes into the page's
        head, and the worker is written anew for the files it lists; their names."""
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
        return files

    def cached(self, cache):
        """{url: SHA-256 in hex} of each file the page's cache named `cache` holds."""
        return self.b.js("""return caches.open(arguments[0]).then(async cache => {
                                const kept = {};
                                for (const request of await cache.keys()) {
                                    const bytes = await (await cache.match(request)).arrayBuffer();
                                    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
                                    kept[request.url] = Array.from(digest, x => x.toString(16).padStart(2, '0')).join('');
                                }
                                return kept;
                            })""", cache)

    def app_new_release_arrives(self):
        """A new release put on the site (the page changed, and so the worker written for it, as the
        build writes it): opened again while online, the page is the new one by the second start, and the
        caches left hold the new release's files only."""
        folder = self.site_folder()
        marker = '<meta name="twindial-release" content="new">'
        with web.Site(folder) as site, self.new_tab(url=site.url + "index.html") as b:
            old = self.worker_ready()
            check(len(old) == 1, f"the caches after the first visit: {old}")
            files = self.release_anew(folder, marker)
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
            digests = self.cached(kept[0])
            want = {}
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    want[site.url + name] = hashlib.sha256(f.read()).hexdigest()
            check(digests == want, f"the cache left holds {sorted(digests)}, not the new release's files "
                                   f"{sorted(want)} byte for byte")
            print(f"INFO web: the new release came at start {starts}", flush=True)


    # Notes the state of the worker the page registers in window.twindialWorker ("none" until it registers
    # one: installing, installed, activating, activated, or redundant where its install failed); set up
    # before the page loads.
    WATCH_WORKER = """
        window.twindialWorker = 'none';
        if (window.ServiceWorkerContainer) {
            const register = ServiceWorkerContainer.prototype.register;
            ServiceWorkerContainer.prototype.register = function () {
                return register.apply(this, arguments).then(registration => {
                    const worker = registration.installing || registration.waiting || registration.active;
                    const note = () => { window.twindialWorker = worker.state; };
                    note();
                    worker.addEventListener('statechange', note);
                    return registration;
                });
            };
        }
    """

    def app_half_updated_host(self):
        """A host half updated: it holds a new release's worker, but still the old release's page. The page
        first opened there gets a worker that keeps no file but the ones it was written for, byte for byte
        (it refuses the old page); once the host holds the new page too, the page is the new one by the
        second start, and offline."""
        folder = self.site_folder()
        page = os.path.join(folder, "index.html")
        with open(page, "rb") as f:
            old_page = f.read()
        self.release_anew(folder, '<meta name="twindial-release" content="new">')
        with open(page, "rb") as f:
            new_page = f.read()
        with open(page, "wb") as f:
            f.write(old_page)
        # The old page as a host holds it, written well before the new one: a host tells a file's time
        # in whole seconds, and a new page written within the same second would be answered "not
        # modified" to the browser that holds the old one.
        written = os.stat(page).st_mtime - 60
        os.utime(page, (written, written))
        with open(os.path.join(folder, "service-worker.js"), encoding="utf-8") as f:
            listed = dict(re.findall(r"^\s*'([^']+)': '([0-9a-f]{64})',$", f.read(), re.M))
        shows_new = "return !!document.querySelector('meta[name=twindial-release]')"
        site = web.Site(folder)
        try:
            with self.new_tab(url=site.url + "index.html", scripts=[self.WATCH_WORKER]) as b:
                state = lambda: b.js("return window.twindialWorker")
                check(poll(lambda: state() in ("activated", "redundant"), 60, 0.2),
                      f"the worker's install did not end within 60 s: {state()}")
                for cache in b.js("return caches.keys()"):
                    wrong = {url: digest for url, digest in self.cached(cache).items()
                             if listed.get(url[len(site.url):]) != digest}
                    check(not wrong, f"the worker ({state()}) keeps files that are not the ones it was written "
                                     f"for in {cache!r}: {sorted(wrong)}")
                with open(page, "wb") as f:
                    f.write(new_page)
                # The worker that refused the old page may still be on its way out when the page starts
                # again, and the browser then registers none at that start: the next start does.
                starts = 0
                while starts < 3 and not (b.js(shows_new) and self.worker_active(0)):
                    b.driver.refresh()
                    b.first_picture()
                    starts += 1
                    self.worker_active(30)
                check(b.js(shows_new), f"the page is still the old one after {starts} starts")
                self.worker_ready()
                site.stop()
                b.driver.refresh()
                self.started_offline("the page")
                check(b.js(shows_new), "offline the page is the old one")
                print(f"INFO web: on the host half updated, then whole, the new page came at start {starts}",
                      flush=True)
        finally:
            site.stop()

    def app_in_two_folders_offline(self):
        """Two releases in two folders of one site, a/ and b/, each opened at its folder's address (a/,
        not a/index.html): with the site gone (and the browser's HTTP cache emptied), each starts again at
        that address, from its own worker and its own cache (b/'s release deletes none of a/'s)."""
        root = tempfile.mkdtemp(dir=self.work, prefix="site-")
        for name in ("a", "b"):
            shutil.copytree(self.site_folder(), os.path.join(root, name))
        self.release_anew(os.path.join(root, "b"), '<meta name="twindial-release" content="b">')
        site = web.Site(root)
        try:
            with self.new_tab(url=site.url + "a/") as b:
                self.worker_ready()
                b.driver.get(site.url + "b/")
                b.first_picture()
                self.worker_ready()
                site.stop()
                b.driver.execute_cdp_cmd("Network.clearBrowserCache", {})
                for name in ("a", "b"):
                    try:
                        b.driver.get(site.url + name + "/")
                    except WebDriverException as e:
                        raise Failure(f"with the site gone, {name}/ did not load: {e.msg.splitlines()[0]}")
                    self.started_offline(name + "/")
                    check(b.js("return !!navigator.serviceWorker.controller"), f"{name}/ offline is not the worker's")
        finally:
            site.stop()

if __name__ == "__main__":
    sys.exit(main(__doc__, Cases))
