#!/usr/bin/env python3
"""End-to-end test of the Windows executable under Wine.

    wine_e2e.py TWINDIAL.EXE [--linux PATH/TO/twindial] [--pad-shim PATH/TO/libevdev_pad.so]

Prepares a fresh Wine prefix with no sound device, then runs the cases of
the Linux build's end-to-end test (harness/cases/desktop.py) on the Windows
build, which must behave the same, and adds what only this build shows: a
standalone executable with its icon and manifest, the first picture equal
to the built-in files composed, the pointer hidden over the client area
only, the snapshot file equal to the window, silence without a sound
device, and Alt+F4 turned into a close by the program itself. Each drawing
back end is forced in a run of its own by turning the DLLs before it off
(harness.wine.BACK_ENDS), and each such run is put through the same cases. The snapshot removes the
leftovers of saves that ended halfway, files of its own, and nothing else
planted beside them.
With --linux, the Linux build runs beside it in the same X session, and the
Windows build's idle CPU is held against it. With --pad-shim, a game
controller is played last (harness/cases/pad.py): the Linux suite's pad
(harness.pad), which Wine's own SDL bus reads and makes an XInput one.

Each run copies the executable into a folder of its own (with its
"current_save") and starts it from another working directory. Wine's debug
channels, which belong to Wine and not to the program, tell which DLLs and
which DirectSound and drawing calls were made.
"""
import argparse
import contextlib
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import runner, x11  # noqa: E402
from harness.cases.desktop import DesktopCases  # noqa: E402
from harness.cases.drawing import MARK, TOY, trail_end  # noqa: E402
from harness.cases.pad import PadCases  # noqa: E402
from harness.images import Image  # noqa: E402
from harness.outcomes import Failure, Skip, check, poll  # noqa: E402
from harness.pad import EvdevPad  # noqa: E402
from harness.processes import cpu_shares  # noqa: E402
from harness.toy_header import SOURCE_DIR  # noqa: E402
from harness.wine import BACK_ENDS, WinePrefix  # noqa: E402

WATCHDOG_S = 480  # with the prefix's first start
ASSETS = os.path.join(SOURCE_DIR, "assets", "files")
SNAPSHOT_PREFIX = bytes.fromhex("89504E470D0A1A0A0000000D49484452000003200000025808060000009A768270"
                                "00002000494441547801")
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll", "msvcrt.dll", "advapi32.dll",
               "shell32.dll", "ole32.dll", "comctl32.dll"}
# Both builds idle side by side in one X session. The Windows build may cost
# more than the Linux build (Wine adds its own work to every call it makes),
# but not the cost of a present every pass. Measured on a loaded 2-core
# machine, 6 s each, three runs: with a present of the whole picture every
# pass 16.6-18.6 % of a core against the Linux build's 0.6 % (30 times);
# presenting only what changed 1.7-1.9 % against 0.5-0.6 % (3.0-3.5 times).
# The bound lets the second through and not the first.
IDLE_RATIO = 4.0
IDLE_SLACK = 0.01  # one percent of a core: noise on a busy machine
IDLE_MEASUREMENTS = 3  # of the idle CPU, the last one judged


def plant_leftovers(folder):
    """Puts what saves that ended halfway leave in `folder`, and look-alikes around them. Returns a
    check that the next save removed the former and kept the latter as they were."""
    victim = os.path.join(os.path.dirname(folder), "victim")
    with open(victim, "wb") as f:
        f.write(b"victim")
    ours = ["save.bmp.Ab3dE9.tmp", "save.bmp.Zz09yY.tmp"]
    look_alikes = ["save.bmp.Ab3dE.tmp", "save.bmp.Ab3dE9x.tmp", "save.bmp.Ab-dE9.tmp", "save.bmp.Ab3dE9.tmpx",
                   "save.bmp.tmp", "xsave.bmp.Ab3dE9.tmp"]
    for name in ours + look_alikes:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"left")
    os.symlink(victim, os.path.join(folder, "save.bmp.Link01.tmp"))
    os.makedirs(os.path.join(folder, "save.bmp.Dirs01.tmp", "inside"))
    others = []
    if os.geteuid() == 0:  # another user's file of the pattern
        others = ["save.bmp.Other1.tmp"]
        with open(os.path.join(folder, others[0]), "wb") as f:
            f.write(b"left")
        os.chown(os.path.join(folder, others[0]), 65534, 65534)
    kept = sorted(look_alikes + others + ["save.bmp.Link01.tmp", "save.bmp.Dirs01.tmp"])

    def check_kept():
        listing = sorted(n for n in os.listdir(folder) if n != "save.bmp")
        check(listing == kept, f"beside save.bmp: {listing}, not {kept}")
        check(os.readlink(os.path.join(folder, "save.bmp.Link01.tmp")) == victim, "the planted link changed")
        with open(victim, "rb") as f:
            check(f.read() == b"victim", "the link's target changed")
        check(os.listdir(os.path.join(folder, "save.bmp.Dirs01.tmp")) == ["inside"], "the planted folder changed")
    return check_kept


def pe_resources(exe):
    """{(type, id): bytes} of a PE file's resources (numeric ids, first language)."""
    with open(exe, "rb") as f:
        data = f.read()
    u16 = lambda at: int.from_bytes(data[at:at + 2], "little")  # noqa: E731
    u32 = lambda at: int.from_bytes(data[at:at + 4], "little")  # noqa: E731
    pe = u32(0x3C)
    sections = pe + 24 + u16(pe + 20)
    for i in range(u16(pe + 6)):
        at = sections + 40 * i
        if data[at:at + 5] == b".rsrc":
            va, raw = u32(at + 12), u32(at + 20)
            break
    else:
        raise Failure("no resource section")

    def entries(offset):
        count = u16(raw + offset + 12) + u16(raw + offset + 14)
        return [(u32(raw + offset + 16 + 8 * k), u32(raw + offset + 20 + 8 * k)) for k in range(count)]
    found = {}
    for rtype, types in entries(0):
        for rid, ids in entries(types & 0x7FFFFFFF):
            _, leaf = entries(ids & 0x7FFFFFFF)[0]
            rva, size = u32(raw + leaf), u32(raw + leaf + 4)
            found[(rtype, rid)] = data[raw + rva - va:raw + rva - va + size]
    return found


def traced(log, channel, call):
    """How many times a debug channel traced a call, by the start of the line it makes on entry (the
    function's name and its first word: "Call gdi32.X(" for relay)."""
    if channel == "+relay":
        return len(re.findall(r":Call " + re.escape(call) + r"\(", log))
    return len(re.findall(":" + channel[1:] + ":" + re.escape(call) + r"\b", log))


def check_chosen(log, back_end):
    """The run tried the DLLs that are off in order, drew through the expected one and made its device once."""
    tried = [m.group(1).lower() for m in re.finditer(r'Failed to load module L"([\w.]+)\.dll"', log)]
    wanted = list(back_end.off)
    check(tried[:len(wanted)] == wanted, f"tried and failed to load {tried}, not {wanted} in this order")
    if back_end.dll:
        check(re.search(r'Loaded L"[^"]*\\' + back_end.dll + r'\.dll"', log, re.I), f"{back_end.dll}.dll never loaded")
    for call, times in back_end.made.items():
        n = traced(log, back_end.channel, call)
        check(n == times, f"{call} called {n} times, not {times}")
    check(traced(log, back_end.channel, back_end.present) > 0, f"no present through {back_end.name}")


class BackEndRun:
    """One run of the program with one drawing back end forced, and its cases in order."""

    def __init__(self, cases, back_end):
        self.suite, self.back_end, self.prog = cases, back_end, None
        self.chosen = False

    def running(self):
        """The run, once it is known to draw through its back end: else the case cannot run."""
        check(self.prog is not None and self.prog.proc.poll() is None, "the program is not running")
        check(self.chosen, f"{self.back_end.name} does not draw in this run, so the case cannot run")
        return self.prog

    def presents(self):
        return traced(self.running().stderr_text(), self.back_end.channel, self.back_end.present)

    def chosen_once(self):
        """The back end is the expected one, its device made once; the picture is the toy's."""
        # Alone on the display: a window under this run's, at the same place, could show for it.
        self.suite.prog.close()
        self.prog = self.suite.start(self.back_end)
        # The window can show another run's picture for a moment (it opens where that one is, and
        # before its own first picture): it is this run's once its back end has presented.
        poll(lambda: traced(self.prog.stderr_text(), self.back_end.channel, self.back_end.present) > 0, 15)
        check_chosen(self.prog.stderr_text(), self.back_end)
        self.chosen = True
        self.suite.composed_picture(self.prog)

    def window_equals_snapshot(self):
        """After a drawing, the snapshot Enter writes equals the window's pixels."""
        p = self.running()
        p.activate()
        p.hold("Right", 0.5)
        shown = p.settled()
        check(trail_end(shown, MARK[0]) > MARK[0] + 2, "holding Right drew nothing")
        p.notice("Return")
        path = os.path.join(p.folder, "current_save", "save.bmp")
        check(os.path.exists(path), "no current_save/save.bmp")
        check(Image.load("png:" + path) == shown, "the snapshot differs from the window's pixels")
        p.dismiss_notice()
        check(p.settled() == shown, "the window's picture changed across the box")

    def shake(self):
        """Backspace shows the bare backdrop for one frame (up to five tries to catch it), then the frame."""
        x, p = self.suite.x, self.running()
        p.activate()
        corner = (p.x + 20, p.y + 20)  # the toy's body
        bare = False
        for _ in range(5):
            x.raw_key("BackSpace", True)
            bare = poll(lambda: x.grab(*corner, 1, 1).at(0, 0) == TOY.backdrop, 0.5, interval=0)
            x.raw_key("BackSpace", False)
            if bare:
                break
            time.sleep(0.2)
        check(bare, "no shake showed the bare backdrop")
        img = p.settled()
        check(img.at(20, 20) == TOY.body, "the frame did not come back after the shake")
        x0, y0, x1, y1 = TOY.drawing_area
        left = (x1 - x0 + 1) * (y1 - y0 + 1) - img.count(TOY.backdrop, TOY.drawing_area)
        check(left <= 9, f"{left} pixels other than the backdrop left after the shake: more than the pen's mark")

    def repaints(self):
        """Covered and uncovered, minimised and restored: the window shows the kept picture again,
        with no present (the toy is idle)."""
        x, p = self.suite.x, self.running()
        before = p.settled()
        cover = x.launch(["xmessage", "-title", "Cover", "-geometry", f"500x400+{p.x + 100}+{p.y + 100}", "cover"])
        try:
            check(poll(lambda: x.windows("Cover"), 10), "the cover never showed")
            check(poll(lambda: p.grab() != before, 5), "the cover does not cover the window")
        finally:
            cover.close()
        check(p.settled() == before, "uncovered, the window does not show its picture")
        x.xdotool("windowminimize", str(p.window))
        check(poll(lambda: not x.viewable(p.window), 5), "the window was not minimised")
        x.x("wmctrl", "-i", "-a", f"{p.window:#x}")
        check(poll(lambda: x.viewable(p.window), 5), "the window was not restored")
        time.sleep(0.5)
        check(p.settled() == before, "restored, the window does not show its picture")

    def idle(self):
        """Nothing changes: nothing is presented."""
        p = self.running()
        p.settled()
        before = self.presents()
        time.sleep(3)
        check(self.presents() == before, f"{self.presents() - before} presents in 3 s of idling")

    def escape(self):
        """Escape, its notice dismissed: status 0, and the device was made only once in the whole run."""
        try:
            p = self.running()
            p.notice("Escape")
            p.dismiss_notice()
            status = p.wait_exit(self.suite.exit_timeout)
            check(status == 0, f"exit status {status}")
            check_chosen(p.stderr_text(), self.back_end)
        finally:
            if self.prog:
                self.prog.close()

    def cases(self):
        tag = self.back_end.name.lower().replace(" ", "_")
        return [(f"{tag}: {name}", case) for name, case in [
            ("chosen_once", self.chosen_once),
            ("window_equals_snapshot_after_drawing", self.window_equals_snapshot),
            ("shake_shows_bare_frame_then_frame", self.shake),
            ("cover_and_minimise_repaint_kept_picture", self.repaints),
            ("idle_makes_no_presents", self.idle),
            ("escape_ends_with_status_0", self.escape),
        ]]


class WineCases(DesktopCases):
    exit_timeout = 20

    def __init__(self, session, prefix, exe, shot, work, linux_exe, pad):
        self.prefix, self.work, self.linux_exe, self.pad = prefix, work, linux_exe, pad
        self.runs = 0
        super().__init__(session, exe, shot)

    def start(self, back_end=BACK_ENDS[0], session=None, env=None):
        """A run of the executable copied into a folder of its own, from another working directory, with
        the DLLs before `back_end` off and its debug channel on, and `env` besides."""
        self.runs += 1
        cwd = os.path.join(self.work, f"run{self.runs}")
        folder = os.path.join(cwd, "app")
        os.makedirs(os.path.join(folder, "current_save"))
        env = dict(self.prefix.dlls_off(back_end.off), **(env or {}),
                   WINEDEBUG=f"fixme-all,+loaddll,warn+module,+dsound,{back_end.channel}")
        # Wine takes a few seconds to bring a program up.
        prog = (session or self.x).start([self.prefix.wine, shutil.copy(self.exe, folder)], cwd=cwd, env=env,
                                         timeout=60)
        prog.folder = folder
        return prog

    def executable(self):
        """Standalone: only DLLs Windows ships; the icon group and the manifest are in it."""
        r = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", self.exe], capture_output=True, text=True)
        check(r.returncode == 0, "objdump cannot read the executable")
        dlls = {line.split()[-1].lower() for line in r.stdout.splitlines() if "DLL Name:" in line}
        check(dlls and dlls <= SYSTEM_DLLS, f"imports DLLs Windows does not ship: {sorted(dlls - SYSTEM_DLLS)}")
        check("(Windows GUI)" in r.stdout, "not a GUI-subsystem executable")
        res = pe_resources(self.exe)
        group = res.get((14, 101))
        check(group and int.from_bytes(group[4:6], "little") == 1, "no icon group 101 with one icon")
        width, height, bits = group[6], group[7], int.from_bytes(group[12:14], "little")
        check((width, height, bits) == (0, 0, 32), f"the icon is {width}x{height}x{bits}, not 256x256x32")
        manifest = res.get((24, 1), b"").decode(errors="replace")
        check("Microsoft.Windows.Common-Controls" in manifest and 'version="6.0.0.0"' in manifest,
              "no manifest asking for common controls 6")

    def pointer(self):
        """Hidden over the client area, shown over the title bar and outside the window."""
        x, p = self.x, self.prog
        # Wine does not see the pointer cross the window manager's frame, so
        # each return lands on a new point: a move back to the very point it
        # left from brings Wine no mouse move at all.
        cx, cy = p.x + TOY.width // 2, p.y + TOY.height // 2
        check(not x.pointer_visible_at(cx, cy), "the pointer shows over the client area")
        check(x.pointer_visible_at(cx, p.y - 8), "the pointer is hidden over the title bar")
        check(not x.pointer_visible_at(cx + 50, cy), "the pointer shows again after coming back")
        check(x.pointer_visible_at(5, 5), "the pointer is hidden outside the window")
        check(not x.pointer_visible_at(cx + 100, cy + 50), "the pointer shows after coming back from outside")

    def composed_picture(self, prog=None):
        """The whole first picture: the backdrop, the frame over it, the brush at the mark."""
        prog = prog or self.prog
        want = Image.load(os.path.join(ASSETS, "backdrop.bmp"),
                          "(", os.path.join(ASSETS, "frame.png"), "-transparent", "black", ")", "-composite",
                          "(", os.path.join(ASSETS, "pixel.bmp"), "-transparent", "black", ")",
                          "-geometry", f"+{MARK[0]}+{MARK[1]}", "-composite")
        bad = prog.settled().differences(want)
        check(not bad, f"{len(bad)} pixels differ from the composed files, first at {bad[:1]}")

    def steady_cpu(self):
        """Idle, both builds side by side in this X session: the Windows build under Wine may cost
        at most IDLE_RATIO times the Linux build, plus IDLE_SLACK of a core, and makes no Direct3D 9
        present while nothing changes.

        A present with nothing changed must cost nothing beyond the schedule's
        sleep. Without --linux the figures are only printed, and the presents
        still counted.
        """
        p = self.prog
        presents = lambda: traced(p.stderr_text(), BACK_ENDS[0].channel, BACK_ENDS[0].present)  # noqa: E731
        if not self.linux_exe:
            time.sleep(1)
            before = presents()
            share = p.cpu_share(6)
            print(f"INFO idle CPU under Wine: {100 * share:.2f}% of one core, {p.rss_kib() / 1024:.1f} MiB "
                  "resident (no Linux build to hold it against)", flush=True)
            check(presents() == before, f"{presents() - before} presents while nothing changed")
            return
        native = self.x.start([self.linux_exe])
        try:
            # Out of the way of the Windows build's window, so neither covers the other.
            self.x.x("wmctrl", "-i", "-r", f"{native.window:#x}", "-e", "0,0,0,-1,-1")
            time.sleep(1)
            # A busy machine can cost Wine's processes more for a while (its server's round trips
            # wait longer): a measurement over the bound is made again, and only an idle that
            # costs too much every time fails.
            for attempt in range(1, IDLE_MEASUREMENTS + 1):
                before = presents()
                wine, lin = cpu_shares([p, native], 6)
                idle_presents = presents() - before
                bound = IDLE_RATIO * lin + IDLE_SLACK
                print(f"INFO idle CPU, side by side (measurement {attempt}): Windows build under Wine "
                      f"{100 * wine:.2f}%, Linux build {100 * lin:.2f}% of one core; resident "
                      f"{p.rss_kib() / 1024:.1f} and {native.rss_kib() / 1024:.1f} MiB; {idle_presents} "
                      "Direct3D 9 presents", flush=True)
                if wine <= bound or idle_presents:
                    break
        finally:
            native.close()
        check(wine <= bound, f"the Windows build idles at {100 * wine:.2f}% of a core, more than "
                             f"{IDLE_RATIO:g} x the Linux build's {100 * lin:.2f}% + {100 * IDLE_SLACK:g}%")
        check(idle_presents == 0, f"{idle_presents} presents while nothing changed")

    def snapshot(self):
        x, p = self.x, self.prog
        p.activate()
        shown = p.settled()
        kept = plant_leftovers(os.path.join(p.folder, "current_save"))
        box = self.notice_on("Return")
        path = os.path.join(p.folder, "current_save", "save.bmp")
        check(os.path.exists(path), "no current_save/save.bmp beside the executable")
        with open(path, "rb") as f:
            data = f.read()
        check(data[:43] == SNAPSHOT_PREFIX, "the file does not start with the PNG signature and header")
        check(Image.load("png:" + path) == shown, "the snapshot differs from the window's picture")
        check(os.path.isfile(path) and not os.path.islink(path), "save.bmp is no regular file")
        kept()  # the leftovers are gone, and no temporary file of this save is left
        written = os.stat(path).st_mtime_ns
        x.activate(box)
        x.key("Return")
        check(poll(lambda: not p.boxes(), 10), "the box stayed up")
        time.sleep(0.5)
        check(os.stat(path).st_mtime_ns == written, "dismissing the box with Enter wrote another snapshot")
        check(not p.boxes(), "dismissing the box opened another one")
        check(p.settled() == shown, "the window's picture changed across the box")

    def silent(self):
        log = self.prog.stderr_text()
        check("DirectSoundCreate" in log, "DirectSound was never tried")
        for call in ("CreateSoundBuffer", "DuplicateSoundBuffer", "IDirectSoundBufferImpl_Play"):
            check(call not in log, f"{call} was called without a sound device")

    def check_notice_box(self, box):
        """As on Linux; Wine shows a box's modality by disabling its owner, not by a window state."""
        x, p = self.x, self.prog
        bx, by, bw, bh = x.geometry(box)
        check(x.pointer_visible_at(bx + bw // 2, by + bh // 4), "the pointer is hidden over the notice box")
        check(f"{p.window:#x}" in x.prop(box, "WM_TRANSIENT_FOR"), "the notice box is not owned by the window")
        check("_NET_WM_WINDOW_TYPE_DIALOG" in x.prop(box, "_NET_WM_WINDOW_TYPE"), "the notice is no dialog box")

    def alt_f4(self):
        """Alt+F4 closes the window through the program alone: openbox here binds no Alt+F4 (the
        other window it is typed into stays), so the program must turn the key into its close."""
        with x11.XSession(size=self.x.size, unbound_keys=("A-F4",)) as session:
            other = session.launch(["xmessage", "-title", "Other", "-geometry", "+0+0", "hi"])
            ids = poll(lambda: session.windows("Other"), 10)
            check(ids, "xmessage showed no window")
            session.activate(ids[0])
            session.key("alt+F4")
            time.sleep(1)
            check(session.windows("Other"), "the window manager still closes a window on Alt+F4")
            other.close()
            prog = self.start(session=session)
            try:
                prog.activate()
                prog.key("alt+F4")
                check(poll(lambda: prog.proc.poll() is not None, self.exit_timeout), "Alt+F4 did not end the program")
                check(prog.proc.returncode == 0, f"exit status {prog.proc.returncode} after Alt+F4")
                check("Visit" not in prog.stderr_text(), "a notice went to standard error")
            finally:
                prog.close()

    def pad_cases(self):
        """A game controller: Wine's SDL bus reads the test's pad (harness.pad) through SDL's Linux
        driver and makes it an XInput one, which the program reads. The bus starts with the prefix's
        server, and takes its environment then: the runs before are ended, with their server."""
        if self.pad is None:
            def skip():
                raise Skip("no evdev_pad (give --pad-shim, from the Linux build)")
            return [("controller_cases", skip)]

        def start(env):
            self.prefix.wineserver("-k")
            return self.start(env=env)
        return [("controller_" + name, case) for name, case in PadCases(start, self.pad, found_s=4).cases()]

    def cases(self):
        return [
            ("executable_standalone_with_icon_and_manifest", self.executable),
            ("window_caption_size_place", self.window),
            ("first_picture", self.first_picture),
            ("first_picture_equals_composed_files", self.composed_picture),
            ("steady_cpu_measured", self.steady_cpu),
            ("pointer_hidden_over_client_area_only", self.pointer),
            ("held_arrow_draws_line", self.held_arrow),
            ("wheel_notches_turn_the_knobs", self.wheel),
            ("enter_writes_snapshot_of_window_and_confirms", self.snapshot),
            ("backspace_wipes_all_but_mark", self.shake),
            ("silent_without_sound_device", self.silent),
            ("key_held_across_focus_switch_stays_released", self.focus_switch),
            ("escape_notice_then_status_0", self.escape),
            ("window_manager_close_status_0", self.closes),
            ("alt_f4_closes_through_the_program", self.alt_f4),
        ] + [case for b in BACK_ENDS for case in BackEndRun(self, b).cases()] + self.pad_cases()


def body(run, exe, linux_exe, only, pad_shim):
    check(os.path.isfile(exe), f"no {exe} (run scripts/build-windows first)")
    check(not linux_exe or os.access(linux_exe, os.X_OK), f"{linux_exe} is not an executable")
    print(f"INFO executable: {os.path.getsize(exe)} bytes", flush=True)
    started = time.monotonic()
    with WinePrefix(audio=False) as prefix:
        prefix.relay_only(BACK_ENDS[-1].present)
        print(f"INFO Wine prefix ({prefix.version()}) ready in {time.monotonic() - started:.0f} s", flush=True)
        # Room for both builds' windows side by side.
        with x11.XSession(size=(2 * TOY.width + 1000, 1024)) as x, \
                (EvdevPad(pad_shim) if pad_shim else contextlib.nullcontext()) as pad:
            cases = WineCases(x, prefix, exe, os.path.join(os.path.dirname(exe), "wine-screenshot.png"),
                              run.work, linux_exe, pad).cases()
            run.cases([c for c in cases if not only or c[0] in only.split(",")])


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="End-to-end test of the Windows executable under Wine.")
    parser.add_argument("exe", help="twindial.exe")
    parser.add_argument("--linux", help="the Linux build, to hold the idle CPU against")
    parser.add_argument("--only", help="run only these cases (comma-separated names), in their order")
    parser.add_argument("--pad-shim", help="evdev_pad (build/tests/libevdev_pad.so), for the game controller's cases")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    linux_exe = os.path.abspath(args.linux) if args.linux else None
    pad_shim = os.path.abspath(args.pad_shim) if args.pad_shim else None
    sys.exit(runner.main(lambda run: body(run, exe, linux_exe, args.only, pad_shim), WATCHDOG_S,
                         x11.TOOLS + ("import", "x86_64-w64-mingw32-objdump")))
