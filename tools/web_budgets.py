#!/usr/bin/env python3
"""Measures the web page's budgets:

    tools/web_budgets.py [build-web/index.html] [--loads 5] [--seconds 10]

- size: index.html raw and gzipped (gzip -9);
- first picture: milliseconds from the start of loading the page from
  file:// in headless Chromium to the present that first shows the toy (its
  body's red at (20, 20) on the canvas), the median of --loads loads;
- idle CPU: the share of one core that the page's renderer process uses
  while no key is pressed, side by side over the same --seconds with the
  page's floor (bench/floor.html: the toy's canvas drawn once, and a loop
  that takes the events waiting once a pass and sleeps to the toy's frame
  schedule), each in a browser of its own (every thread's CPU time, from
  /proc/PID/task/*/schedstat). Idle, the toy costs no more than its floor.

Prints one line per budget and "web: size_kib=... gzip_kib=...
first_picture_ms=... idle_cpu_percent=... floor_cpu_percent=...".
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
from harness.processes import cpu_seconds  # noqa: E402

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


def renderer_cpu(browser):
    pids = web.renderer_pids(browser.driver.service.process.pid)
    check(pids, "no renderer process found")
    return sum(cpu_seconds(pid) for pid in pids)


def idle_cpu(page, seconds):
    with web.Browser() as toy, web.Browser() as floor:
        toy.open(page)
        toy.first_picture()
        floor.open(FLOOR_PAGE)
        time.sleep(2)  # both settle
        before, t0 = [renderer_cpu(b) for b in (toy, floor)], time.monotonic()
        time.sleep(seconds)
        after, span = [renderer_cpu(b) for b in (toy, floor)], time.monotonic() - t0
    return [(a - b) / span for a, b in zip(after, before)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page", nargs="?", default="build-web/index.html")
    parser.add_argument("--loads", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    with open(args.page, "rb") as f:
        data = f.read()
    raw, packed = len(data), len(gzip.compress(data, 9))
    print(f"size: {raw} bytes raw, {packed} bytes gzipped", flush=True)
    times = first_picture_ms(args.page, args.loads)
    first = statistics.median(times)
    print(f"first picture: {first:.0f} ms after the load started (median of {[round(t) for t in times]})",
          flush=True)
    toy, floor = idle_cpu(args.page, args.seconds)
    print(f"idle CPU of the renderer: the toy {toy * 100:.2f} %, its floor {floor * 100:.2f} % "
          f"({(toy - floor) * 100:+.2f} points; one core, over the same {args.seconds:.0f} s)", flush=True)
    print(f"web: size_kib={raw / 1024:.0f} gzip_kib={packed / 1024:.0f} first_picture_ms={first:.0f} "
          f"idle_cpu_percent={toy * 100:.2f} floor_cpu_percent={floor * 100:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
