#!/usr/bin/env python3
"""End-to-end test of the real program under window managers, in a private
Xvfb: those that composite every window (GNOME's Mutter, Xfwm4 with its
compositor on, Metacity, KDE's KWin) and those that do not (openbox,
IceWM).

    compositor_e2e.py PATH/TO/twindial

A compositing window manager shows each window from a copy of its content
that it keeps up to date itself; a program whose first picture reaches the
window before the copy takes it in shows a black window until it draws
again. Mutter did so in about one start in three. The cases:

- the first picture, whole (the red body, the bare drawing area with the
  pen's mark, the knobs) within FIRST_S seconds of the window being shown,
  at each of STARTS starts under Mutter and XFWM4_STARTS under Xfwm4;
- under Mutter, on one run: a line drawn; the window's frames told to the
  window manager only while something is drawn; the picture whole again
  after another window covered it and went, after a minimise and a
  restore, and after Mutter was replaced by a new Mutter;
- a run started under openbox keeps its picture when Mutter takes over;
- the first moment, under each of the six window managers, at
  FIRST_MOMENT_STARTS starts, each grabbed every 20 ms with a plain
  coloured window behind the toy (harness.first_moment): once the window
  shows, its client area shows the toy's picture, never black nor what is
  behind, and the window stands where it stays, never first at another
  place;
- under KWin, what a user sees and does on one run (harness/cases/desktop.py:
  the first picture, its place, keys and the wheel, the focus going to
  another window and back, Escape's notice, the window manager's close);
- on Mutter as a Wayland compositor (headless, no X server), the native
  Wayland build: its window titled, 800x600 inside a title bar libdecor
  draws (read from its protocol log: Mutter has no screenshot of its own
  and its screen cast needs PipeWire), a line drawn with keys sent through
  Mutter's remote-desktop interface, checked in the snapshot Enter saves,
  and status 0 on Alt+F4, Mutter's close.

Prints "PASS name" or "FAIL name: why" per case and ends with "N passed,
M failed"; the exit status is non-zero if any case failed. The pictures of
a failed start are kept beside the program (compositor-e2e-*.png).
"""
import os
import re
import shutil
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import first_moment, mutter_wayland, runner, x11  # noqa: E402
from harness.backdrop import Backdrop  # noqa: E402
from harness.cases.desktop import DesktopCases  # noqa: E402
from harness.cases.drawing import MARK, TOY, check_blank_but_mark, check_drawn_in_passes, trail_end  # noqa: E402
from harness.images import Image, differ_from  # noqa: E402
from harness.outcomes import Failure, check, poll  # noqa: E402
from harness.program import Program  # noqa: E402
from harness.wayland import KEY_CODES  # noqa: E402
from harness.xlib import sync_counter  # noqa: E402

SCREEN = (1280, 1024)
STARTS = 10
XFWM4_STARTS = 5
# Under openbox the first picture shows within a few tenths of a second of the window; a black
# window stays black, so the wait can be long for a compositor a busy machine holds off.
FIRST_S = 10
# A picture kept shows again once the window manager is done: Mutter's un-minimise animation takes a
# few tenths of a second at rest, and its compositor can stall for seconds on a busy machine.
KEPT_S = 30
# The window manager's other work (a window minimised, restored, covered) on a busy machine.
WM_S = 30
# Each start of the first moment's cases takes one to three seconds; the window managers in the order
# they start.
FIRST_MOMENT_STARTS = 4
FIRST_MOMENT_WMS = ("openbox", "xfwm4", "metacity", "icewm", "kwin", "mutter")
WATCHDOG_S = 560


def frames(x, prog):
    """The value of the window's frame counter (the second of _NET_WM_SYNC_REQUEST_COUNTER)."""
    words = x.prop(prog.window, "_NET_WM_SYNC_REQUEST_COUNTER").replace(",", " ").split()
    counters = [int(w, 0) for w in words if w.isdigit() or w.startswith("0x")]
    check(len(counters) == 2, "the window offers no frame counter: " + " ".join(words))
    return sync_counter(x.display, counters[1])


def commits_while_held(log, surface, key):
    """From a protocol log: how many times the program committed `surface` while `key` (a name of
    harness.wayland.KEY_CODES) was last held, from its first press to its last release on any of the
    program's keyboards (SDL's and its own are each told); None before the release is told."""
    code = KEY_CODES[key]
    held, commits = 0, None
    for line in log.splitlines():
        if m := re.search(rf"wl_keyboard@\d+\.key\(\d+, \d+, {code}, (\d)\)", line):
            if m[1] == "1":
                commits = commits if held else 0
                held += 1
            else:
                held = max(held - 1, 0)
        elif held and f"-> wl_surface@{surface}.commit()" in line:
            commits += 1
    return commits if not held else None


def shown_surfaces(log):
    """From a protocol log (WAYLAND_DEBUG=client): per surface, the size of the last buffer attached to
    it; the subsurfaces of each surface; the window geometries set; the surfaces of toplevels, with
    their titles in order."""
    sizes, attached, children, geometry, toplevels = {}, {}, {}, [], []
    xdg_surfaces, roles = {}, {}
    for line in log.splitlines():
        if m := re.search(r"create_buffer\(new id wl_buffer@(\d+), -?\d+, (\d+), (\d+),", line):
            sizes[m[1]] = (int(m[2]), int(m[3]))
        elif m := re.search(r"-> wl_surface@(\d+)\.attach\(wl_buffer@(\d+),", line):
            attached[m[1]] = sizes.get(m[2])
        elif m := re.search(r"get_subsurface\(new id wl_subsurface@\d+, wl_surface@(\d+), wl_surface@(\d+)\)", line):
            children.setdefault(m[2], []).append(m[1])
        elif m := re.search(r"get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\)", line):
            xdg_surfaces[m[1]] = m[2]
        elif m := re.search(r"xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)", line):
            roles[m[2]] = xdg_surfaces.get(m[1])
        elif m := re.search(r'xdg_toplevel@(\d+)\.set_title\("(.*)"\)', line):
            toplevels.append((roles.get(m[1]), m[2]))
        elif m := re.search(r"xdg_surface@(\d+)\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\)", line):
            geometry.append((xdg_surfaces.get(m[1]), tuple(int(v) for v in m.groups()[1:])))
    return attached, children, geometry, toplevels


class CompositorCases:
    def __init__(self, exe, work):
        self.exe, self.work = exe, work
        self.x = self.prog = self.picture = None
        self.pen_x = MARK[0]

    def starts(self, wm, count):
        """`count` starts, each showing its whole first picture in time; counts those that do not."""
        wrong = []
        for i in range(count):
            prog = Program(self.x, [self.exe])
            try:
                prog.find_window(TOY.title)
                img, why = prog.whole_first_picture(FIRST_S)
                if why:
                    path = os.path.join(os.path.dirname(self.exe), f"compositor-e2e-{wm}-{i}.png")
                    img.save_png(path)
                    wrong.append(f"start {i + 1}: {why} ({path})")
            finally:
                prog.close()
        check(not wrong, f"{len(wrong)} of {count} starts under {wm} showed no whole first picture: " +
              "; ".join(wrong))

    def draw(self):
        """A line drawn under Mutter: the picture the later cases must keep."""
        p = self.prog = self.x.start([self.exe])
        # The window may still be placed anew once the window manager has told its frame.
        p.settle_geometry()
        p.activate()
        before = frames(self.x, p)
        p.hold("Right", 1)
        img = p.settled()
        self.pen_x = trail_end(img, MARK[0]) - 2
        # Each present is one frame told, two steps of the counter.
        check_drawn_in_passes(self.pen_x - MARK[0], (frames(self.x, p) - before) // 2, "holding Right")
        self.picture = img

    def running(self):
        """The run the cases after the first share."""
        check(self.prog is not None and self.prog.proc.poll() is None, "the program drawn in is not running")
        return self.prog

    def frames_while_drawing(self):
        """The window manager is told of frames while something is drawn, none while the toy idles:
        no present every pass."""
        x, p = self.x, self.running()
        idle = frames(x, p)
        time.sleep(1)
        check(frames(x, p) == idle, f"the frame counter went from {idle} to {frames(x, p)} while idle")
        check(idle % 2 == 0, f"the frame counter stands at {idle}, odd: a frame never ended")
        p.key("BackSpace")
        p.settled()
        after = frames(x, p)
        check(after > idle and after % 2 == 0, f"a shake took the frame counter from {idle} to {after}")
        check_blank_but_mark(p.settled(), self.pen_x, "after the shake")
        p.hold("Right", 0.5)
        self.picture = p.settled()

    def kept(self, what):
        """The program's picture, once the window manager is done (a restack, an animation), is the one
        drawn before `what`."""
        p = self.prog
        p.settle_geometry()
        p.shows(differ_from(self.picture, "the picture before"), f"after {what}",
                os.path.join(os.path.dirname(self.exe), "compositor-e2e-kept.png"), KEPT_S)

    def cover(self):
        x, p = self.x, self.running()
        cover = x.launch(["xmessage", "-title", "Cover", "-geometry", f"600x400+{p.x + 100}+{p.y + 100}", "cover"])
        try:
            check(poll(lambda: x.windows("Cover") and x.viewable(x.windows("Cover")[0]), WM_S), "no covering window")
            check(poll(lambda: p.grab() != self.picture, WM_S), "the covering window does not cover the toy")
        finally:
            cover.close()
        self.kept("another window covered it")

    def minimise(self):
        x, p = self.x, self.running()
        x.xdotool("windowminimize", str(p.window))
        check(poll(lambda: "Iconic" in x.prop(p.window, "WM_STATE"), WM_S), "the window was not minimised")
        # Asked until it shows: a window just minimised can still be the active one for a moment, so
        # activate(), which asks only a window not active, would not do.
        check(x.ask_until(lambda: "Normal" in x.prop(p.window, "WM_STATE"), lambda: x.focus(p.window), WM_S),
              "the window did not come back")
        self.kept("a minimise and a restore")

    def replace(self, wm):
        self.running()
        self.x.replace_wm(wm)
        check(self.prog.proc.poll() is None, f"the program ended when {wm} took over")
        self.kept(f"{wm} took over")

    def run(self, run):
        def in_x(wm, cases):
            def session():
                self.x = x11.XSession(size=SCREEN, wm=wm)
                return self.x
            return in_session(run, f"{wm}_session", session, lambda _: cases)
        in_x("mutter", [
            (f"first_picture_at_{STARTS}_starts_under_mutter", lambda: self.starts("mutter", STARTS)),
            ("line_drawn_under_mutter", self.draw),
            ("frames_told_only_while_drawing", self.frames_while_drawing),
            ("picture_kept_when_covered_and_uncovered", self.cover),
            ("picture_kept_when_minimised_and_restored", self.minimise),
            ("picture_kept_when_mutter_is_replaced", lambda: self.replace("mutter")),
        ])
        in_x("openbox", [("picture_kept_when_mutter_replaces_openbox", self.openbox_to_mutter)])
        in_x("xfwm4", [(f"first_picture_at_{XFWM4_STARTS}_starts_under_xfwm4",
                        lambda: self.starts("xfwm4", XFWM4_STARTS))])

    def openbox_to_mutter(self):
        p = self.prog = self.x.start([self.exe])
        p.settle_geometry()
        p.activate()
        p.hold("Down", 0.5)
        self.picture = p.settled()
        self.replace("mutter")


class MutterWaylandCases:
    """The native Wayland build on Mutter as a Wayland compositor, on one run."""

    def __init__(self, session, exe, work):
        self.m, self.folder = session, os.path.join(work, "toy")
        os.makedirs(os.path.join(self.folder, "current_save"))
        self.exe = shutil.copy(exe, os.path.join(self.folder, "twindial"))
        self.prog = self.surface = None

    def window(self):
        """The window: titled, a content surface of 800x600 buffers, a title bar of libdecor's (a
        subsurface as wide, over it) and a window geometry of the two."""
        self.prog = p = self.m.launch([self.exe], cwd=self.folder, env={"WAYLAND_DEBUG": "client"})

        def shown():
            check(p.proc.poll() is None, f"the program ended with status {p.proc.poll()}: {p.stderr_text()[-300:]}")
            attached, children, geometry, toplevels = shown_surfaces(p.stderr_text())
            mine = [surface for surface, title in toplevels if title == TOY.title]
            if not mine or attached.get(mine[0]) != (TOY.width, TOY.height):
                return None
            bars = [attached.get(c) for c in children.get(mine[0], [])]
            bars = [size for size in bars if size and size[0] == TOY.width]
            frames = [g for surface, g in geometry if surface == mine[0]]
            return (mine[0], bars, frames[-1]) if bars and frames else None
        found = poll(shown, self.m.timeout)
        check(found, "no window of 800x600 with a title bar: " + repr(shown_surfaces(p.stderr_text())))
        self.surface, bars, frame = found
        bar = bars[-1][1]
        print(f"INFO Mutter on Wayland: content 800x600, title bar 800x{bar}, window geometry {frame}", flush=True)
        check(frame == (0, -bar, TOY.width, TOY.height + bar),
              f"the window geometry {frame} is not the title bar of {bar} pixels over 800x600")

    def focused(self, since=0):
        """Waits for the keyboard's focus on the toy's surface, told after `since` characters of the log."""
        enter = re.compile(r"wl_keyboard@\d+\.enter\(\d+, wl_surface@" + self.surface + r",")
        check(poll(lambda: enter.search(self.prog.stderr_text()[since:]), self.m.timeout),
              "the toy's window never got the keyboard's focus")

    def line(self):
        """A held Right draws, seen in the snapshot that Enter saves; the notice box goes on Return."""
        check(self.surface, "no window")
        p, m = self.prog, self.m
        self.focused()
        held = m.hold("Right", 1)
        passes = poll(lambda: commits_while_held(p.stderr_text(), self.surface, "Right"), m.timeout)
        m.key("Return")
        saved = os.path.join(self.folder, "current_save", "save.bmp")
        check(poll(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, m.timeout), "Enter saved no snapshot")
        time.sleep(0.2)
        img = Image.load("png:" + saved)
        boxes = lambda: sum(1 for _, title in shown_surfaces(p.stderr_text())[3] if title == TOY.title) > 1
        check(poll(boxes, m.timeout), "no notice box after Enter")
        since = len(p.stderr_text())
        m.key("Return")
        self.focused(since)
        # Checked with the box gone, so that the next case finds the toy as it was.
        check(passes is not None, "the program was not told the press and the release of Right")
        drawn = trail_end(img, MARK[0]) - (MARK[0] + 2)
        print(f"INFO Mutter on Wayland: Right held {held[0]:.2f} to {held[1]:.2f} s drew {drawn} pixels in {passes} "
              "passes", flush=True)
        check_drawn_in_passes(drawn, passes, "holding Right on Mutter")

    def closes(self):
        p = self.prog
        check(p is not None and p.proc.poll() is None, "the program is not running")
        self.m.key("alt+F4")
        status = p.wait_exit(10)
        check(status == 0, f"exit status {status} after Alt+F4")

    def cases(self):
        return [("mutter_wayland_window_800x600_with_title_bar", self.window),
                ("mutter_wayland_keys_draw_a_line", self.line),
                ("mutter_wayland_close_status_0", self.closes)]


def first_moments(x, exe, wm):
    """FIRST_MOMENT_STARTS starts under `wm`, each judged by its grabs (harness.first_moment); the pictures
    of a wrong start are kept beside the program."""
    wrong = []
    with Backdrop(x, first_moment.BACKDROP):
        for i in range(FIRST_MOMENT_STARTS):
            keep = os.path.join(os.path.dirname(exe), f"compositor-e2e-first-moment-{wm}-{i}")
            start = first_moment.watch(x, exe, keep)
            if start.never:
                wrong.append(f"start {i + 1}: {start.never} ({', '.join(start.save(keep))})")
            elif start.wrong:
                wrong.append(f"start {i + 1}: {start.told()} ({', '.join(start.save(keep))})")
            else:
                print(f"INFO {wm} start {i + 1}: shown {start.appeared_s:.3f} s after the start, whole at once",
                      flush=True)
    check(not wrong, f"{len(wrong)} of {FIRST_MOMENT_STARTS} starts under {wm} showed something else first: " +
          "; ".join(wrong))


class KWinDesktopCases(DesktopCases):
    """What a user sees and does, under KWin; and the desktop once the window has gone."""

    def cases(self):
        return [(name + "_under_kwin", case) for name, case in super().cases()] + [
            ("desktop_shown_again_after_close_under_kwin", self.desktop_after_close)]

    def desktop_after_close(self):
        """Once the window has closed, the screen shows again what was behind it (KWin stops
        compositing while a window asks it to bypass the compositor, and on Xvfb left the whole
        screen black when it took up compositing again)."""
        x = self.x
        w, h = x.size
        points = [(w // 2, h // 2), (w // 4, h // 4), (10, 10)]
        with Backdrop(x, first_moment.BACKDROP):
            prog = self.start()
            try:
                x.x("wmctrl", "-i", "-c", f"{prog.window:#x}")
                status = prog.wait_exit(self.exit_timeout)
                check(status == 0, f"exit status {status} after the window manager's close")
                shown = lambda: [x.grab(px, py, 1, 1).at(0, 0) for px, py in points]
                if not poll(lambda: all(c == first_moment.BACKDROP for c in shown()), 15):
                    path = os.path.join(os.path.dirname(self.exe), "compositor-e2e-kwin-after-close.png")
                    x.screenshot(path)
                    raise Failure(f"15 s after the window closed the screen shows {shown()} at {points}, not the "
                                  f"desktop behind it, {first_moment.BACKDROP} ({path})")
            finally:
                prog.close()


def in_session(run, name, session, cases):
    """Runs cases(session) in a session opened by session(); one that does not open is a failed case
    of its own, and the suite goes on with the next."""
    try:
        opened = session().__enter__()
    except TimeoutError:  # the watchdog's: the run ends
        raise
    except Exception as e:
        why = f"did not start: {e}"
        run.cases([(name, lambda: check(False, why))])
        return
    try:
        run.cases(cases(opened))
    finally:
        opened.close()


def body(run, exe):
    check(os.access(exe, os.X_OK), f"{exe} is not an executable")
    CompositorCases(exe, run.work).run(run)
    # Window managers that start slowly on a busy machine (KWin) get a generous minute.
    for wm in FIRST_MOMENT_WMS:
        in_session(run, f"first_moment_{wm}_session", lambda wm=wm: x11.XSession(size=SCREEN, wm=wm, timeout=60),
                   lambda x, wm=wm: [(f"first_moment_at_{FIRST_MOMENT_STARTS}_starts_under_{wm}",
                                      lambda: first_moments(x, exe, wm))])
    shot = os.path.join(os.path.dirname(exe), "compositor-e2e-kwin.png")
    in_session(run, "kwin_session", lambda: x11.XSession(size=SCREEN, wm="kwin", timeout=60),
               lambda x: KWinDesktopCases(x, exe, shot).cases())
    in_session(run, "mutter_wayland_session", mutter_wayland.MutterWayland,
               lambda m: MutterWaylandCases(m, exe, run.work).cases())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    sys.exit(runner.main(lambda run: body(run, os.path.abspath(sys.argv[1])), WATCHDOG_S,
                         x11.TOOLS + mutter_wayland.TOOLS +
                         ("xfwm4", "metacity", "icewm", "kwin_x11", "dbus-run-session", "xmessage", "import")))
