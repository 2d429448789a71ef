#!/usr/bin/env python3
"""Measures the real program's CPU, memory and start-up, side by side: in a
private X session the Linux build and the Windows build under Wine with
each of its four drawing back ends, and the Linux build on a Wayland
desktop beside them, each beside its idle floor:

    tools/measure.py [--linux build/twindial] [--windows build-windows/twindial.exe] [--seconds 10]
                     [--wayland build/twindial --key-client build/tests/wayland_test_client [--xwayland]]
                     [--sdl-floor build/bench/sdl_floor] [--win32-floor build-windows/bench/win32_floor.exe]
                     [--dpi 192] [--back-ends "Direct3D 9,GDI"] [--pad-shim build/tests/libevdev_pad.so]

--linux, --windows and --wayland may be given more than once, to hold two
builds side by side (say, before and after a change). --dpi sets the desktop's scale of
the X session (Xft.dpi) and of the Wine prefixes (LogPixels); the screen is
made large enough for the windows at that scale. --back-ends keeps only some
of the Windows build's drawing back ends. --pad-shim runs each Linux and
Windows build a second time with a game controller connected and never
touched (the end-to-end tests' pad, tests/e2e/harness/pad.py: SDL's Linux
driver reads it, under Wine through Wine's SDL bus as an XInput pad), and
tells its idle beside the same build's without one.

All given run at the same time, so that all meet the same machine: the X
builds in one X session, their windows next to each other; --wayland in a
private headless sway (tests/e2e/harness/wayland.py) as a Wayland client and, with
--xwayland, once more in the same sway through XWayland. The Windows build
runs four times, each with the DLLs before one back end turned off
(Direct3D 9; DirectDraw 7 with d3d9 off; OpenGL with d3d9 and ddraw off; GDI
with all three off), each in a Wine prefix of its own (copies of one fresh
prefix with no sound device), so that each prefix's wineserver works for
that one program and its share can be counted.

The floors are the least a window costs (bench/floors): a window of the
toy's size that pumps its events once a pass and sleeps to the same frame
schedule. The SDL floor runs in the X session beside --linux and on the
Wayland desktop beside --wayland; the Win32 floor under Wine in a prefix of
its own beside the Windows build's back ends. Idle, a build costs no more
than its floor. For each run:

- idle: the share of one core while no key is held, of the program and, under
  Wine, of its wineserver (every thread's CPU time, from
  /proc/PID/task/*/schedstat);
- held: the same while an arrow key is held (Right and Left in turns of two
  seconds, so the pen stays in the drawing area), measured for one run while
  the others idle;
  (not for the floors, which draw nothing);
- rss, hwm: the program's resident memory at the end and its peak (VmRSS,
  VmHWM);
- first picture: seconds from starting the program to its first picture on
  the screen (the toy's body colour in its window, which the floors show
  too), looked for every 10 ms; the programs start one after another.

Prints a table, per run a line "NAME: idle_cpu_percent=...
held_cpu_percent=... rss_mib=... hwm_mib=... first_picture_s=...", the CPU
figures those of the program and its wineserver together, and per build
beside a floor a line "NAME: idle ... beside its floor's ...: +0.05 points"
(what the build costs above its floor; negative: below), and per --wayland
beside the --linux of the same place a line "NAME: resident 24.8 MiB beside
22.0 MiB on X11 (linux): 1.13x" (its memory as a Wayland client against the
same build's on X11).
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
from harness.images import showing_toy  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402
from harness.pad import EvdevPad  # noqa: E402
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


FLOOR_TITLE = "Twin-Dial floor"


class Run:
    """One program, and the wineserver that works for it (None for the Linux build); `first` the seconds
    from its start to its first picture; `floor` the Run of the floor it is held against (None for a
    floor)."""

    def __init__(self, name, prog, first, server=None, floor=None, is_floor=False, without=None, x11=None):
        self.name, self.prog, self.first, self.server = name, prog, first, server
        self.floor, self.is_floor, self.without = floor, is_floor, without
        self.x11 = x11  # the same build's run on X11, whose memory it is held against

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


def start_timed(session, argv, title=None, timeout=15, **kwargs):
    """Starts a program; returns it once its first picture is on the screen, with the seconds from its
    start to that picture (its window and then the picture looked for every 10 ms)."""

    def picture():
        # The window may still be moved into its place (sway does so right after showing it).
        img = prog.grab()
        if img.at(20, 20) != TOY.body:
            prog.x, prog.y, prog.w, prog.h = session.geometry(prog.window)
        return img

    t0 = time.monotonic()
    prog = session.launch(argv, **kwargs)
    try:
        prog.find_window(title or TOY.title, timeout, interval=0.01)
        showing_toy(picture, timeout, interval=0.01)
    except BaseException:
        prog.close()
        raise
    return prog, time.monotonic() - t0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linux", action="append", default=[], help="the Linux build (build/twindial)")
    parser.add_argument("--windows", action="append", default=[],
                        help="the Windows build (build-windows/twindial.exe), run under Wine")
    parser.add_argument("--wayland", action="append", default=[], help="the Linux build, run on a headless sway")
    parser.add_argument("--key-client", help="the Wayland tests' client (build/tests/wayland_test_client)")
    parser.add_argument("--xwayland", action="store_true", help="with --wayland: also through XWayland")
    parser.add_argument("--sdl-floor", help="the Linux builds' idle floor (build/bench/sdl_floor)")
    parser.add_argument("--win32-floor", help="the Windows build's idle floor (build-windows/bench/win32_floor.exe)")
    parser.add_argument("--seconds", type=float, default=10, help="length of each measurement (10)")
    parser.add_argument("--dpi", type=int, default=96, help="the desktop's scale, in dots per inch (96)")
    parser.add_argument("--back-ends", help="the Windows build's back ends to run, by name, comma-separated (all)")
    parser.add_argument("--pad-shim", help="evdev_pad (build/tests/libevdev_pad.so): each build again with a "
                                           "game controller connected")
    args = parser.parse_args(argv)
    back_ends = [b for b in BACK_ENDS if not args.back_ends or b[0] in args.back_ends.split(",")]
    if not args.linux and not args.windows and not args.wayland:
        parser.error("give --linux, --windows, --wayland or several")
    if args.wayland and not args.key_client:
        parser.error("--wayland needs --key-client")

    with contextlib.ExitStack() as stack:
        # Room for the X session's windows at the desktop's scale, three in a row, overlapping a little.
        twice = 2 if args.pad_shim else 1
        count = (twice * (len(args.windows) * len(back_ends) + len(args.linux))
                 + bool(args.windows and args.win32_floor) + bool(args.linux and args.sdl_floor))
        rows = max(2, (count + 2) // 3)
        w, h = TOY.width * args.dpi // 96 + 60, TOY.height * args.dpi // 96 + 60
        x = stack.enter_context(x11.XSession(size=(3 * w + 100, rows * h + 100)))
        subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {args.dpi}\n", text=True, env=x.env, check=True)
        runs = []
        places = iter([(col * w, row * h) for row in range(rows) for col in range(3)])
        if args.windows:
            prefix = stack.enter_context(wine.WinePrefix(audio=False))
            prefix.set_logpixels(args.dpi)
        pad = stack.enter_context(EvdevPad(args.pad_shim)) if args.pad_shim else None

        def under_wine(name, exe, off, own, title=None, floor=None, extra=None, without=None):
            """A program under Wine, in a copy of the fresh prefix of its own with these DLLs off."""
            shutil.copytree(prefix.env["WINEPREFIX"], own, symlinks=True)
            env = dict(prefix.dlls_off(off), WINEPREFIX=own, **(extra or {}))
            stack.callback(end_wineserver, own)
            prog, first = start_timed(x, [prefix.wine, exe], title, cwd=os.path.dirname(exe), env=env, timeout=60)
            server = poll(lambda: wineserver_of(own), 10)
            check(server, f"no wineserver for {own}")
            return Run(name, prog, first, server, floor, is_floor=title == FLOOR_TITLE, without=without)

        win32_floor = None
        if args.windows and args.win32_floor:
            win32_floor = under_wine("windows floor (Win32)", os.path.abspath(args.win32_floor), (),
                                     os.path.join(prefix.folder, "floor"), FLOOR_TITLE)
            runs.append(win32_floor)
        for build, windows in enumerate(args.windows):
            exe = os.path.abspath(windows)
            label = f" ({windows})" if len(args.windows) > 1 else ""
            for name, off in back_ends:
                own = os.path.join(prefix.folder, f"{build}-{name.replace(' ', '')}")
                runs.append(under_wine(f"windows, {name}{label}", exe, off, own, floor=win32_floor))
                if pad:
                    runs.append(under_wine(f"windows, {name}{label}, one controller", exe, off, own + "-pad",
                                           floor=win32_floor, extra=pad.env, without=runs[-1]))
        sdl_floor = None
        if args.linux and args.sdl_floor:
            sdl_floor = Run("linux floor (SDL)", *start_timed(x, [os.path.abspath(args.sdl_floor)], FLOOR_TITLE),
                            is_floor=True)
            runs.append(sdl_floor)
        for linux in args.linux:
            label = f" ({linux})" if len(args.linux) > 1 else ""
            runs.append(Run(f"linux{label}", *start_timed(x, [os.path.abspath(linux)]), floor=sdl_floor))
            if pad:
                runs.append(Run(f"linux{label}, one controller",
                                *start_timed(x, [os.path.abspath(linux)], env=pad.env), floor=sdl_floor,
                                without=runs[-1]))
        # The X11 run of each --linux, by its place among them: the --wayland of the same place is held
        # against its memory.
        x11_runs = dict(enumerate(r for r in runs if r.name.startswith("linux") and not r.is_floor
                                  and r.without is None))
        for run in runs:
            px, py = next(places)
            x.x("wmctrl", "-i", "-r", f"{run.prog.window:#x}", "-e", f"0,{px},{py},-1,-1")
        if args.wayland:
            w = stack.enter_context(wayland.WaylandSession(os.path.abspath(args.key_client), xwayland=args.xwayland))
            # With XWayland there, the program is given both displays and must take Wayland.
            both = {"DISPLAY": w.x_display} if args.xwayland else {}
            wayland_floor = None
            if args.sdl_floor:
                prog, first = start_timed(w, [os.path.abspath(args.sdl_floor)], FLOOR_TITLE, env=both)
                check_shell(w, prog, "xdg_shell")
                wayland_floor = Run("wayland floor (SDL)", prog, first, is_floor=True)
                runs.append(wayland_floor)
            for n, build in enumerate(args.wayland):
                exe = os.path.abspath(build)
                label = f" ({build})" if len(args.wayland) > 1 else ""
                prog, first = start_timed(w, [exe], env=both)
                check_shell(w, prog, "xdg_shell")
                runs.append(Run(f"wayland{label}", prog, first, floor=wayland_floor, x11=x11_runs.get(n)))
                if args.xwayland:
                    # The same program as an X client of XWayland: it finds no Wayland display.
                    prog, first = start_timed(w, [exe], env={"DISPLAY": w.x_display, "WAYLAND_DISPLAY": ""})
                    check_shell(w, prog, "xwayland")
                    runs.append(Run(f"xwayland{label}", prog, first))
        time.sleep(2)  # past start-up
        idle = shares(runs, args.seconds)
        held = [None if r.is_floor else held_share(r, args.seconds) for r in runs]
        time.sleep(0.5)
        version = f" ({prefix.version()})" if args.windows else ""
        width = max([40] + [len(r.name) + 1 for r in runs])
        print(f"{'build' + version:<{width}} {'idle %core':>18} {'held %core':>18} {'rss MiB':>8} {'hwm MiB':>8} "
              f"{'first s':>8}")
        print(f"{'':<{width}} {'prog+server=total':>18} {'prog+server=total':>18}")
        rows, verdicts = [], []
        for run, i, h in zip(runs, idle, held):
            rss, hwm = run.prog.rss_kib() / 1024, run.prog.hwm_kib() / 1024
            cell = lambda s: "-" if s is None else f"{100 * s[0]:.2f}+{100 * s[1]:.2f}={100 * sum(s):.2f}"  # noqa: E731
            print(f"{run.name:<{width}} {cell(i):>18} {cell(h):>18} {rss:>8.1f} {hwm:>8.1f} {run.first:>8.2f}")
            held_text = "-" if h is None else f"{100 * sum(h):.2f}"
            rows.append(f"{run.name}: idle_cpu_percent={100 * sum(i):.2f} held_cpu_percent={held_text} "
                        f"rss_mib={rss:.1f} hwm_mib={hwm:.1f} first_picture_s={run.first:.2f}")
            if run.floor is not None:
                floor = sum(idle[runs.index(run.floor)])
                verdicts.append(f"{run.name}: idle {100 * sum(i):.2f} beside its floor's {100 * floor:.2f}: "
                                f"{100 * (sum(i) - floor):+.2f} points")
            if run.x11 is not None:
                x11_rss = run.x11.prog.rss_kib() / 1024
                verdicts.append(f"{run.name}: resident {rss:.1f} MiB beside {x11_rss:.1f} MiB on X11 "
                                f"({run.x11.name}): {rss / x11_rss:.2f}x")
            if run.without is not None:
                without = sum(idle[runs.index(run.without)])
                verdicts.append(f"{run.name}: idle {100 * sum(i):.2f} beside {100 * without:.2f} without one: "
                                f"{100 * (sum(i) / without - 1) if without else 0:+.1f}%")
        print("\n".join(rows + verdicts))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
