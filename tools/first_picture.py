#!/usr/bin/env python3
"""Measures the first moment of the real program's window under window
managers side by side in one run: the time from a start to its first right
picture on the screen, and how long the window showed something else
first (black, what is behind, or the window at another place); under
openbox and IceWM, and GNOME's Mutter, Xfwm4, Metacity and KDE's KWin,
which composite every window.

    tools/first_picture.py --linux build/twindial [--linux OTHER/twindial] [--starts 10]
                           [--wm openbox,xfwm4,metacity,icewm,kwin,mutter] [--seconds 5]

--linux may be given more than once, to hold two builds side by side (say,
before and after a change). For each window manager and build, in a
private Xvfb of its own with a plain coloured window behind the toy
(harness.backdrop: a build that upsets the window manager as its window
goes upsets no other build's figures), the build starts `--starts` times;
each start is grabbed every
20 ms (harness.first_moment) until its client area shows the toy's whole
first picture where the window stays. A start counts the seconds from the
program's start to the first grab that shows the window right (its picture
whole, at its place), and the seconds it showed wrong before (black or
see-through client area, or the window at another place; a window manager
growing the window into place is not counted), or misses when the picture
never came right within 30 s. Then one run of each build, idle, and with
an arrow held (Right and Left in turns), gives its share of one core
(every thread's CPU time from /proc/PID/task/*/schedstat) over `--seconds`.

Prints per window manager and build a line "WM BUILD: starts=N missed=M
first_right_median_s=... first_right_max_s=... wrong_starts=K
wrong_median_ms=... wrong_max_ms=... idle_cpu_percent=...
held_cpu_percent=...", the wrong times over the starts that showed
something wrong.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import first_moment, x11  # noqa: E402
from harness.backdrop import Backdrop  # noqa: E402
from harness.outcomes import Failure  # noqa: E402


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


def timed_start(session, exe, keep):
    """(seconds to the first right picture or None, seconds shown wrong before) of one start."""
    try:
        start = first_moment.watch(session, exe, keep)
    except Failure as e:
        print(f"  a start of {exe} was not watched: {e}", file=sys.stderr, flush=True)
        return None, 0.0
    return (None if start.never else start.right_s), start.wrong_s


def figures(values, scale, digits):
    return (f"{statistics.median(values) * scale:.{digits}f}", f"{max(values) * scale:.{digits}f}") if values \
        else ("-", "-")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linux", action="append", required=True, help="a Linux build (twice: side by side)")
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--wm", default="openbox,xfwm4,metacity,icewm,kwin,mutter",
                        help="window managers, comma-separated")
    parser.add_argument("--seconds", type=float, default=5)
    args = parser.parse_args(argv)
    builds = [(f"{os.path.basename(os.path.dirname(os.path.abspath(e)))}/{os.path.basename(e)}",
               os.path.abspath(e)) for e in args.linux]
    keep = os.path.join(tempfile.mkdtemp(prefix="twindial-first-picture-"), "start")
    for wm in args.wm.split(","):
        for name, exe in builds:
            with x11.XSession(wm=wm, timeout=60) as session, Backdrop(session, first_moment.BACKDROP):
                times = [timed_start(session, exe, keep) for _ in range(args.starts)]
                got = [right for right, _ in times if right is not None]
                wrong = [shown for _, shown in times if shown > 0]
                idle, held = shares(session, exe, args.seconds)
                right_median, right_most = figures(got, 1, 3)
                wrong_median, wrong_most = figures(wrong, 1000, 0)
                print(f"{wm} {name}: starts={args.starts} missed={args.starts - len(got)} "
                      f"first_right_median_s={right_median} first_right_max_s={right_most} "
                      f"wrong_starts={len(wrong)} wrong_median_ms={wrong_median} wrong_max_ms={wrong_most} "
                      f"idle_cpu_percent={100 * idle:.2f} held_cpu_percent={100 * held:.2f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
