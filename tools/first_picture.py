#!/usr/bin/env python3
"""Measures the time from a start of the real program to its whole first
picture on the screen, under window managers side by side in one run:
openbox, and GNOME's Mutter and Xfwm4, which composite every window.

    tools/first_picture.py --linux build/twindial [--linux OTHER/twindial] [--starts 10]
                           [--wm openbox,mutter,xfwm4] [--seconds 5]

--linux may be given more than once, to hold two builds side by side (say,
before and after a change). For each window manager, in a private Xvfb of
its own, each build starts `--starts` times in turns; a start counts the
seconds from the program's start to the first picture the screen shows
whole (the red body, the bare drawing area with the pen's mark, the knobs:
harness.cases.drawing's check_first_picture), looked for every 10 ms, or
misses when none shows within 5 s. Then one run of each build, idle, and
with an arrow held (Right and Left in turns), gives its share of one core
(every thread's CPU time from /proc/PID/task/*/schedstat) over `--seconds`.

Prints per window manager and build a line "WM BUILD: starts=N missed=M
first_picture_median_s=... first_picture_max_s=... idle_cpu_percent=...
held_cpu_percent=...".
"""
import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import x11  # noqa: E402
from harness.program import Program  # noqa: E402
from harness.toy_header import toy  # noqa: E402

MISSED_S = 5


def timed_start(session, exe):
    """Seconds from a start to the whole first picture, or None when it never showed in MISSED_S."""
    t0 = time.monotonic()
    prog = Program(session, [exe])
    try:
        prog.find_window(toy().title, MISSED_S, interval=0.01)
        _, why = prog.whole_first_picture(t0 + MISSED_S - time.monotonic(), interval=0.01)
        return None if why else time.monotonic() - t0
    finally:
        prog.close()


def shares(session, exe, seconds):
    """(idle, held) shares of one core of one run."""
    prog = session.start([exe])
    try:
        prog.activate()
        idle = prog.cpu_share(seconds)
        c0, t0, turn = prog.cpu_seconds(), time.monotonic(), 0
        while time.monotonic() - t0 < seconds:
            prog.hold(("Right", "Left")[turn % 2], min(1.0, seconds - (time.monotonic() - t0)))
            turn += 1
        held = (prog.cpu_seconds() - c0) / (time.monotonic() - t0)
        return idle, held
    finally:
        prog.close()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linux", action="append", required=True, help="a Linux build (twice: side by side)")
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--wm", default="openbox,mutter,xfwm4", help="window managers, comma-separated")
    parser.add_argument("--seconds", type=float, default=5)
    args = parser.parse_args(argv)
    builds = [(f"{os.path.basename(os.path.dirname(os.path.abspath(e)))}/{os.path.basename(e)}",
               os.path.abspath(e)) for e in args.linux]
    for wm in args.wm.split(","):
        with x11.XSession(wm=wm) as session:
            times = {name: [] for name, _ in builds}
            for _ in range(args.starts):
                for name, exe in builds:
                    times[name].append(timed_start(session, exe))
            for name, exe in builds:
                got = [t for t in times[name] if t is not None]
                idle, held = shares(session, exe, args.seconds)
                median = f"{statistics.median(got):.3f}" if got else "-"
                most = f"{max(got):.3f}" if got else "-"
                line = (f"{wm} {name}: starts={args.starts} missed={args.starts - len(got)} "
                        f"first_picture_median_s={median} first_picture_max_s={most} "
                        f"idle_cpu_percent={100 * idle:.2f} held_cpu_percent={100 * held:.2f}")
                print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
