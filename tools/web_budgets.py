#!/usr/bin/env python3
"""Measures the web page's budgets:

    tools/web_budgets.py [build-web/index.html] [--loads 5] [--seconds 10] [--beside OTHER/index.html]

- size: index.html raw and gzipped (gzip -9);
- first picture: milliseconds from the start of loading the page from
  file:// in headless Chromium to the present that first shows the toy (its
  body's red at (20, 20) on the canvas), the median of --loads loads;
- first picture served: the same with the page's folder served from
  127.0.0.1 (harness.web.Site), online at a first visit (a fresh browser),
  and offline: that browser's next load with the site stopped, where the
  page's service worker serves it ("none" where the page has none);
- idle CPU: the share of one core that the page's renderer process uses
  while no key is pressed, side by side over the same --seconds with the
  page's floor (bench/floor.html: the toy's canvas drawn once, and a loop
  that takes the events waiting once a pass and sleeps to the toy's frame
  schedule), each in a browser of its own (every thread's CPU time, from
  /proc/PID/task/*/schedstat). Idle, the toy costs no more than its floor.

Prints one line per budget and "web: size_kib=... gzip_kib=...
first_picture_ms=... online_ms=... offline_ms=... idle_cpu_percent=...
floor_cpu_percent=..."; with --beside, the same for the other page (today's,
say) first, in the same run.
Needs Debian's chromium, chromium-driver and python3-selenium; run it with
/usr/bin/python3.
"""
import argparse
import gzip
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import toy_header, web  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402

# Notes the time of the first present that shows the toy's body at (20, 20).
WATCH_FIRST_PICTURE = """
(() => {
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function () {
        const result = put.apply(this, arguments);
        if (window.twindialFirstPicture === undefined) {
            const p = this.getImageData(20, 20, 1, 1).data;
            if (p[0] == %d && p[1] == %d && p[2] == %d) window.twindialFirstPicture = performance.now();
        }
        return result;
    };
})();
""" % toy_header.toy().body

FLOOR_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "floor.html")


def first_picture_ms(page, loads):
    times = []
    with web.Browser() as b:
        b.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_FIRST_PICTURE})
        for _ in range(loads):
            b.open(page)
            ms = poll(lambda: b.js("return window.twindialFirstPicture"), 20, 0.05)
            check(ms, "the toy never appeared")
            times.append(ms)
    return times


def first_picture_served_ms(page, loads):
    """[online ms], [offline ms or None] of `loads` first visits to the page served with its folder."""
    online, offline = [], []
    wait = lambda b: poll(lambda: b.js("return window.twindialFirstPicture"), 20, 0.05)
    for _ in range(loads):
        with web.Browser() as b, web.Site(os.path.dirname(os.path.abspath(page))) as site:
            b.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_FIRST_PICTURE})
            b.driver.get(site.url + os.path.basename(page))
            ms = wait(b)
            check(ms, "the toy never appeared")
            online.append(ms)
            kept = poll(lambda: b.js("return navigator.serviceWorker.getRegistration()"
                                     ".then(r => !!(r && r.active && r.active.state == 'activated'))"), 10, 0.1)
            site.stop()
            if not kept:
                offline.append(None)
                continue
            b.driver.refresh()
            ms = wait(b)
            check(ms, "the toy never appeared offline")
            offline.append(ms)
    return online, offline


def idle_cpu(page, seconds):
    with web.Browser() as toy, web.Browser() as floor:
        toy.open(page)
        toy.first_picture()
        floor.open(FLOOR_PAGE)
        time.sleep(2)  # both settle
        before, t0 = [web.renderer_cpu(b) for b in (toy, floor)], time.monotonic()
        time.sleep(seconds)
        after, span = [web.renderer_cpu(b) for b in (toy, floor)], time.monotonic() - t0
    return [(a - b) / span for a, b in zip(after, before)]


def budgets(page, loads, seconds):
    print(f"{page}:", flush=True)
    with open(page, "rb") as f:
        data = f.read()
    raw, packed = len(data), len(gzip.compress(data, 9))
    print(f"size: {raw} bytes raw, {packed} bytes gzipped", flush=True)
    times = first_picture_ms(page, loads)
    first = statistics.median(times)
    print(f"first picture: {first:.0f} ms after the load started (median of {[round(t) for t in times]})",
          flush=True)
    online, offline = first_picture_served_ms(page, loads)
    on = statistics.median(online)
    off = statistics.median(offline) if None not in offline else None
    print(f"first picture served: online {on:.0f} ms (median of {[round(t) for t in online]}), offline "
          + (f"{off:.0f} ms (median of {[round(t) for t in offline]})" if off is not None else "none: no worker"),
          flush=True)
    toy, floor = idle_cpu(page, seconds)
    print(f"idle CPU of the renderer: the toy {toy * 100:.2f} %, its floor {floor * 100:.2f} % "
          f"({(toy - floor) * 100:+.2f} points; one core, over the same {seconds:.0f} s)", flush=True)
    print(f"web: size_kib={raw / 1024:.0f} gzip_kib={packed / 1024:.0f} first_picture_ms={first:.0f} "
          f"online_ms={on:.0f} offline_ms={'none' if off is None else f'{off:.0f}'} "
          f"idle_cpu_percent={toy * 100:.2f} floor_cpu_percent={floor * 100:.2f}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page", nargs="?", default="build-web/index.html")
    parser.add_argument("--loads", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--beside", help="another page to measure first, in the same run (today's, say)")
    args = parser.parse_args()
    for page in ([args.beside] if args.beside else []) + [args.page]:
        budgets(page, args.loads, args.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
