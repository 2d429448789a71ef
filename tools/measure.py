#!/usr/bin/env python3
"""Measures the real program's CPU and memory, side by side: in a private X
session the Linux build and the Windows build under Wine with each of its
four drawing back ends, and the Linux build on a Wayland desktop beside
them:

    tools/measure.py [--linux build/twindial] [--windows build-windows/twindial.exe] [--seconds 10]
                     [--wayland build/twindial --key-client build/tests/wayland_test_client [--xwayland]]
                     [--dpi 192] [--back-ends "Direct3D 9,GDI"]

--linux and --windows may be given more than once, to hold two builds side
by side (say, before and after a change). --dpi sets the desktop's scale of
the X session (Xft.dpi) and of the Wine prefixes (LogPixels); the screen is
made large enough for the windows at that scale. --back-ends keeps only some
of the Windows build's drawing back ends.

All given run at the same time, so that all meet the same machine: the X
builds in one X session, their windows next to each other; --wayland in a
private headless sway (tests/e2e/harness/wayland.py) as a Wayland client and, with
--xwayland, once more in the same sway through XWayland. The Windows build
runs four times, each with the DLLs before one back end turned off
(Direct3D 9; Direct3D 7 with d3d9 off; OpenGL with d3d9 and ddraw off; GDI
with all three off), each in a Wine prefix of its own (copies of one fresh
prefix with no sound device), so that each prefix's wineserver works for
that one program and its share can be counted. For each run:

- idle: the share of one core while no key is held, of the program and, under
  Wine, of its wineserver (every thread's CPU time, from
  /proc/PID/task/*/schedstat);
- held: the same while an arrow key is held (Right and Left in turns of two
  seconds, so the pen stays in the drawing area), measured for one run while
  the others idle;
- rss, hwm: the program's resident memory at the end and its peak (VmRSS,
  VmHWM).

Prints a table and, per run, a line "NAME: idle_cpu_percent=...
held_cpu_percent=... rss_mib=... hwm_mib=...", the CPU figures those of the
program and its wineserver together.
"""
import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import wayland, wine, x11  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402
from harness.processes import cpu_seconds  # noqa: E402
from harness.toy_header import toy  # noqa: E402

TOY = toy()
# The Windows build's back ends: the DLLs turned off to reach each.
BACK_ENDS = [(b.name, b.off) for b in wine.BACK_ENDS]


def wineserver_of(prefix_path):
    """The pid of the wineserver of a Wine prefix (it has the prefix in its environment), or None."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().strip().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"WINEPREFIX={prefix_path}".encode() in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            pass
    return None


def end_wineserver(prefix_path):
    subprocess.run([shutil.which("wineserver") or "/usr/lib/wine/wineserver", "-k"],
                   env=dict(os.environ, WINEPREFIX=prefix_path), capture_output=True, timeout=30)


class Run:
    """One program, and the wineserver that works for it (None for the Linux build)."""

    def __init__(self, name, prog, server=None):
        self.name, self.prog, self.server = name, prog, server

    def cpu_seconds(self):
        """The program's CPU time and its wineserver's."""
        return self.prog.cpu_seconds(), cpu_seconds(self.server) if self.server else 0.0


def shares(runs, seconds):
    """The share of one core each run's program and wineserver used over the same next `seconds`."""
    before, t0 = [r.cpu_seconds() for r in runs], time.monotonic()
    time.sleep(seconds)
    after, span = [r.cpu_seconds() for r in runs], time.monotonic() - t0
    return [tuple((a - b) / span for a, b in zip(a2, b2)) for a2, b2 in zip(after, before)]


def held_share(run, seconds):
    """Holds Right and Left in turns of two seconds; the shares of one core meanwhile."""
    run.prog.activate()
    c0, t0 = run.cpu_seconds(), time.monotonic()
    keys = ("Right", "Left")
    turn = 0
    while time.monotonic() - t0 < seconds:
        run.prog.hold(keys[turn % 2], min(2.0, seconds - (time.monotonic() - t0)))
        turn += 1
    c1, span = run.cpu_seconds(), time.monotonic() - t0
    return tuple((b - a) / span for a, b in zip(c0, c1))


def check_shell(session, prog, shell):
    """The program's window is the compositor's window of this kind (xdg_shell: Wayland)."""
    got = session.view(prog.window).get("shell")
    check(got == shell, f"the window is an {got} one, not {shell}")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linux", action="append", default=[], help="the Linux build (build/twindial)")
    parser.add_argument("--windows", action="append", default=[],
                        help="the Windows build (build-windows/twindial.exe), run under Wine")
    parser.add_argument("--wayland", help="the Linux build, run on a headless sway")
    parser.add_argument("--key-client", help="the Wayland tests' client (build/tests/wayland_test_client)")
    parser.add_argument("--xwayland", action="store_true", help="with --wayland: also through XWayland")
    parser.add_argument("--seconds", type=float, default=10, help="length of each measurement (10)")
    parser.add_argument("--dpi", type=int, default=96, help="the desktop's scale, in dots per inch (96)")
    parser.add_argument("--back-ends", help="the Windows build's back ends to run, by name, comma-separated (all)")
    args = parser.parse_args(argv)
    back_ends = [b for b in BACK_ENDS if not args.back_ends or b[0] in args.back_ends.split(",")]
    if not args.linux and not args.windows and not args.wayland:
        parser.error("give --linux, --windows, --wayland or several")
    if args.wayland and not args.key_client:
        parser.error("--wayland needs --key-client")

    with contextlib.ExitStack() as stack:
        # Room for the windows at the desktop's scale, three in a row, overlapping a little.
        w, h = TOY.width * args.dpi // 96 + 60, TOY.height * args.dpi // 96 + 60
        x = stack.enter_context(x11.XSession(size=(3 * w + 100, 2 * h + 100)))
        subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {args.dpi}\n", text=True, env=x.env, check=True)
        runs = []
        places = iter([(col * w, row * h) for row in range(4) for col in range(3)])
        if args.windows:
            prefix = stack.enter_context(wine.WinePrefix(audio=False))
            prefix.set_logpixels(args.dpi)
        for build, windows in enumerate(args.windows):
            exe = os.path.abspath(windows)
            label = f" ({windows})" if len(args.windows) > 1 else ""
            for name, off in back_ends:
                # A prefix of its own: a copy of the fresh one.
                own = os.path.join(prefix.folder, f"{build}-{name.replace(' ', '')}")
                shutil.copytree(prefix.env["WINEPREFIX"], own, symlinks=True)
                env = dict(prefix.dlls_off(off), WINEPREFIX=own)
                stack.callback(end_wineserver, own)
                prog = x.start([prefix.wine, exe], cwd=os.path.dirname(exe), env=env, timeout=60)
                server = poll(lambda: wineserver_of(own), 10)
                check(server, f"no wineserver for {own}")
                runs.append(Run(f"windows, {name}{label}", prog, server))
        for linux in args.linux:
            label = f" ({linux})" if len(args.linux) > 1 else ""
            runs.append(Run(f"linux{label}", x.start([os.path.abspath(linux)])))
        for run in runs:
            px, py = next(places)
            x.x("wmctrl", "-i", "-r", f"{run.prog.window:#x}", "-e", f"0,{px},{py},-1,-1")
        if args.wayland:
            exe = os.path.abspath(args.wayland)
            w = stack.enter_context(wayland.WaylandSession(os.path.abspath(args.key_client), xwayland=args.xwayland))
            # With XWayland there, the program is given both displays and must take Wayland.
            both = {"DISPLAY": w.x_display} if args.xwayland else {}
            prog = w.start([exe], env=both)
            check_shell(w, prog, "xdg_shell")
            runs.append(Run("wayland", prog))
            if args.xwayland:
                # The same program as an X client of XWayland: it finds no Wayland display.
                prog = w.start([exe], env={"DISPLAY": w.x_display, "WAYLAND_DISPLAY": ""})
                check_shell(w, prog, "xwayland")
                runs.append(Run("xwayland", prog))
        time.sleep(2)  # past start-up
        idle = shares(runs, args.seconds)
        held = [held_share(r, args.seconds) for r in runs]
        time.sleep(0.5)
        version = f" ({prefix.version()})" if args.windows else ""
        width = max([40] + [len(r.name) + 1 for r in runs])
        print(f"{'build' + version:<{width}} {'idle %core':>18} {'held %core':>18} {'rss MiB':>8} {'hwm MiB':>8}")
        print(f"{'':<{width}} {'prog+server=total':>18} {'prog+server=total':>18}")
        rows = []
        for run, i, h in zip(runs, idle, held):
            rss, hwm = run.prog.rss_kib() / 1024, run.prog.hwm_kib() / 1024
            cell = lambda s: f"{100 * s[0]:.2f}+{100 * s[1]:.2f}={100 * sum(s):.2f}"  # noqa: E731
            print(f"{run.name:<{width}} {cell(i):>18} {cell(h):>18} {rss:>8.1f} {hwm:>8.1f}")
            rows.append(f"{run.name}: idle_cpu_percent={100 * sum(i):.2f} held_cpu_percent={100 * sum(h):.2f} "
                        f"rss_mib={rss:.1f} hwm_mib={hwm:.1f}")
        print("\n".join(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
