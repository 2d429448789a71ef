#!/usr/bin/env python3
"""Measures what drawing costs the web page's renderer, one way after another in one run:

    tools/web_input_cpu.py [build-web/index.html] [--seconds 10]

- idle: no input;
- arrow: an arrow key held (a keyboard's auto-repeat, every 33 ms), Right
  for a second, then Left for a second, and so on;
- knob: a finger turning the left knob round and round, at 60 moves a
  second, clockwise for a second, then back for a second, and so on (the
  pen goes right and left as with the arrows, one pixel a pass);

each over the same --seconds, as tools/web_budgets.py measures the renderer
(harness.web.renderer_cpu: every thread's CPU time of the page's renderer
process), on the page as a desktop shows it at 100% (idle, arrow, knob),
then as a phone does (390x844 CSS pixels at scale 3, the page laid out for
a phone and the toy enlarged to 1120x840 device pixels: idle, knob), each
in a browser of its own. The input comes through the DevTools protocol as
trusted events.

Prints one line per way and "web input: desktop_idle_cpu_percent=...
desktop_arrow_cpu_percent=... desktop_knob_cpu_percent=...
phone_idle_cpu_percent=... phone_knob_cpu_percent=...". Needs Debian's
chromium, chromium-driver and python3-selenium; run it with
/usr/bin/python3.
"""
import argparse
import math
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import web  # noqa: E402
from harness.cases.drawing import LEFT_KNOB  # noqa: E402

MOVES_PER_S = 60
DEGREES_PER_MOVE = 6  # a turn a second: 96 pixels owed a second, more than the 60 a second drawn


def idle(browser, seconds):
    time.sleep(seconds)


def arrow(browser, seconds):
    end = time.monotonic() + seconds
    names = ["ArrowRight", "ArrowLeft"]
    while time.monotonic() < end:
        name = names[0]
        names.reverse()
        browser.key(name, True)
        flip = time.monotonic() + 1
        while time.monotonic() < min(flip, end):
            time.sleep(0.033)
            browser.key(name, True, repeat=True)
        browser.key(name, False)


def knob(browser, seconds):
    cx, cy = LEFT_KNOB[0], LEFT_KNOB[1]
    place = browser.canvas_place()

    def touch(kind, degrees):
        a = math.radians(degrees)
        browser.touch_event(kind, [(cx + 30 * math.cos(a), cy + 30 * math.sin(a))], place)

    degrees, way = -90.0, 1
    touch("touchStart", degrees)
    start = time.monotonic()
    moves = 0
    while time.monotonic() - start < seconds:
        moves += 1
        if moves % MOVES_PER_S == 0:
            way = -way
        degrees += way * DEGREES_PER_MOVE
        touch("touchMove", degrees)
        time.sleep(max(0.0, start + moves / MOVES_PER_S - time.monotonic()))
    browser.touch_event("touchEnd")


def measure(browser, way, seconds):
    before, t0 = web.renderer_cpu(browser), time.monotonic()
    way(browser, seconds)
    return (web.renderer_cpu(browser) - before) / (time.monotonic() - t0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page", nargs="?", default="build-web/index.html")
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    results = {}
    for device, flags, phone, ways in (("desktop", (), None, (idle, arrow, knob)),
                                       ("phone", ("--force-device-scale-factor=3",), (390, 844), (idle, knob))):
        with web.Browser(flags=flags) as b:
            if phone:
                b.emulate(*phone, 0, phone=True)
            b.open(args.page)
            b.first_picture()
            time.sleep(2)  # the page settles
            for way in ways:
                name = f"{device}_{way.__name__}"
                results[name] = measure(b, way, args.seconds)
                print(f"{device}, {way.__name__}: the renderer uses {results[name] * 100:.1f} % of one core "
                      f"(over {args.seconds:.0f} s)", flush=True)
                time.sleep(1.5)  # what is owed is drawn
    print("web input: " + " ".join(f"{name}_cpu_percent={value * 100:.1f}" for name, value in results.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
