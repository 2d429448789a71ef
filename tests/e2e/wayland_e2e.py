#!/usr/bin/env python3
"""End-to-end test of the real twindial program on a Wayland desktop with no X server.

    wayland_e2e.py PATH/TO/twindial PATH/TO/wayland_test_client

A private headless sway (harness.wayland) with XWayland off; keys come from
the tests' own virtual keyboard, pictures from grim. The cases are the X
suites' own (harness/cases: desktop, fresh_keys, snapshot, notice) where the
checks are the same, and beside them what only a Wayland session has: no X
connection, the box made the toy's child through xdg-foreign, the
compositor's close. (Which of X and Wayland the toy takes where both are
there needs an X server, which this suite starts none of: tools/measure.py
--xwayland shows it.) Prints "PASS name" or "FAIL name: why" per case and
"N passed, M failed".
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import kwin_wayland, runner, wayland  # noqa: E402
from harness.cases import scaled  # noqa: E402
from harness.cases.desktop import DesktopCases  # noqa: E402
from harness.cases.drawing import LEFT_KNOB, MARK, QUARTER, check_stroke, knob_path, trail_end  # noqa: E402
from harness.cases.fresh_keys import FreshKeyCases  # noqa: E402
from harness.cases.notice import NoticeCases, no_gtk  # noqa: E402
from harness.cases.snapshot import SnapshotCases  # noqa: E402
from harness.images import Image, settled  # noqa: E402
from harness.outcomes import Skip, check, poll  # noqa: E402
from harness.processes import end, mapped_files  # noqa: E402
from harness.toy_header import toy  # noqa: E402

TOY = toy()
WATCHDOG_S = 360
# Lines of the protocol log (WAYLAND_DEBUG=client): a buffer made, attached to a surface, released.
NEW_BUFFER = re.compile(r"new id wl_buffer@(\d+)")
ATTACH = re.compile(r"-> wl_surface@\d+\.attach\(wl_buffer@(\d+),")
RELEASE = re.compile(r"wl_buffer@(\d+)\.release\(\)")
# Libraries of the GPU's drivers: EGL (the dispatcher and Mesa's), a DRI or Gallium driver, LLVM.
GPU_DRIVER = re.compile(r"/(libEGL[^/]*|[^/]*_dri\.so[^/]*|libgallium[^/]*|libLLVM[^/]*)$")


def attached_while_held(log):
    """From a protocol log: how many buffers were attached, and the attaches of a buffer the
    compositor still held (attached before and not released since)."""
    held, attaches, early = set(), 0, []
    for line in log.splitlines():
        if m := NEW_BUFFER.search(line):
            held.discard(m[1])  # an id used again for a new buffer
        elif m := ATTACH.search(line):
            attaches += 1
            if m[1] in held:
                early.append(line.strip())
            held.add(m[1])
        elif m := RELEASE.search(line):
            held.discard(m[1])
    return attaches, early


class OnWayland:
    """What the X suites' cases do through X, done through sway."""

    def other_program(self):
        other = self.x.launch([self.key_client, "window", "Other"])
        ids = poll(lambda: self.x.windows("Other"), 10)
        check(ids, "the other client showed no window")
        other.window = ids[0]
        return other

    def check_notice_box(self, box):
        # The box is a window of the toy's own process on the same display: GTK's dialog,
        # shown through Wayland (there is no X server for it to reach).
        check(self.x.view(box)["pid"] == self.prog.pid, "the box is not the toy's own")
        check(self.x.view(box).get("shell") == "xdg_shell", "the box is not a Wayland window")


class Cases(OnWayland, DesktopCases):
    def __init__(self, session, exe, shot, key_client, work):
        self.key_client, self.work = key_client, work
        super().__init__(session, exe, shot)

    def window(self):
        x, p = self.x, self.prog
        check((p.w, p.h) == (TOY.width, TOY.height), f"client area {p.w}x{p.h}, not {TOY.width}x{TOY.height}")
        view = x.view(p.window)
        # A window of a fixed size floats; a tiled one would be stretched to its tile.
        check(view["type"] == "floating_con", f"the window is {view['type']}, not floating")
        check(view["deco_rect"]["height"] > 0, "sway drew no title bar: " + str(view["deco_rect"]))
        print(f"INFO client area at {(p.x, p.y)} on a {x.size[0]}x{x.size[1]} output", flush=True)
        # sway's own resize command does not heed the window's limits; the
        # window keeps its size in it. A run of its own: the frame stays large.
        other = self.start()
        try:
            x.command(f"[con_id={other.window}] resize set 1000 800")
            time.sleep(0.3)
            size = x.view(other.window)["geometry"]
            check((size["width"], size["height"]) == (TOY.width, TOY.height), f"a resize changed it to {size}")
        finally:
            other.close()

    def closes(self):
        """The compositor's close (swaymsg kill): no notice, status 0."""
        prog = self.start()
        try:
            self.x.close_window(prog.window)
            boxes = set()

            def gone():
                boxes.update(prog.boxes())
                return prog.proc.poll() is not None
            ended = poll(gone, self.exit_timeout)
            check(not boxes, "a notice box appeared")
            check(ended, "the program did not end")
            check(prog.proc.returncode == 0, f"exit status {prog.proc.returncode}")
            check("Visit" not in prog.stderr_text(), "the notice was written to standard error")
        finally:
            prog.close()

    # -- what only a Wayland session has ------------------------------------------

    def no_gpu_driver(self):
        """The toy presents through shared memory: once its window shows its picture, no EGL, no DRI
        driver and no LLVM is mapped into it."""
        p = self.prog
        p.settled()
        drivers = [f for f in mapped_files(p.pid) if GPU_DRIVER.search(f)]
        print(f"INFO resident {p.rss_kib() / 1024:.1f} MiB with the window shown", flush=True)
        check(not drivers, f"GPU drivers mapped: {drivers}")

    def starts_without_egl(self):
        """A system with no EGL at all: the toy shows its first picture as a Wayland client all the same."""
        nowhere = os.path.join(tempfile.mkdtemp(dir=self.work), "no-egl")
        os.mkdir(nowhere)
        # Files of EGL's names that the loader finds first and rejects.
        for name in ("libEGL.so.1", "libEGL.so"):
            open(os.path.join(nowhere, name), "wb").close()
        # This sway runs no XWayland: a window that shows its first picture is a Wayland client's.
        self.x.start([self.exe], env={"LD_LIBRARY_PATH": nowhere}).close()

    def x_connections(self, prog):
        """The unix socket peers of the program that are X servers, and whether it talks to sway."""
        own = set()
        for fd in os.listdir(f"/proc/{prog.pid}/fd"):
            link = os.readlink(f"/proc/{prog.pid}/fd/{fd}") if os.path.exists(f"/proc/{prog.pid}/fd/{fd}") else ""
            m = re.fullmatch(r"socket:\[(\d+)\]", link)
            if m:
                own.add(m.group(1))
        r = subprocess.run(["ss", "-x", "-a", "-n"], capture_output=True, text=True, timeout=10)
        check(r.returncode == 0, "ss failed: " + r.stderr)
        path_of, peers = {}, []
        for line in r.stdout.splitlines()[1:]:
            f = line.split()
            if len(f) < 8:
                continue
            local, local_inode, peer_inode = f[4], f[5], f[7]
            path_of[local_inode] = local
            if local_inode in own:
                peers.append(peer_inode)
        ends = [path_of.get(p, "") for p in peers]
        return [e for e in ends if ".X11-unix" in e], self.x.env["WAYLAND_DISPLAY"] in ends

    def no_x_connection(self):
        p = self.prog
        box = self.notice_on("Return")  # the box too: GTK is loaded now
        try:
            x_peers, wayland = self.x_connections(p)
            check(wayland, "the program has no connection to sway")
            check(not x_peers, f"the program is connected to an X server: {x_peers}")
            check(not any(k in p.stderr_text() for k in ("X11", "DISPLAY")), "stderr: " + p.stderr_text())
        finally:
            self.x.activate(box, settle=0)
            self.x.key("Return")
            check(poll(lambda: not p.boxes(), 5), "the box did not go")

    def box_is_the_toys_child(self):
        """The box asks sway to be the toy's child, through the handle the toy exported its window under."""
        prog = self.x.start([self.exe], env={"WAYLAND_DEBUG": "client"})
        try:
            prog.activate()
            prog.key("Escape")
            check(poll(prog.boxes, 10), "Escape showed no box")
            log = prog.stderr_text()
            if '"zxdg_exporter_v1"' not in log:
                raise Skip("the compositor offers no xdg-foreign")
            exported = re.findall(r"zxdg_exported_v1@(\d+)\.handle\(\"([^\"]+)\"\)", log)
            check(exported, "the toy exported no window")
            imported = dict(re.findall(r"zxdg_importer_v1@\d+\.import\(new id zxdg_imported_v1@(\d+), \"([^\"]+)\"\)",
                                       log))
            parents = re.findall(r"zxdg_imported_v1@(\d+)\.set_parent_of\(", log)
            check(parents, "the box was made nobody's child")
            check(any(imported.get(i) in {h for _, h in exported} for i in parents),
                  "the box's parent is not the toy's window")
            prog.key("Return")
            check(prog.wait_exit() == 0, "exit status after the notice")
        finally:
            prog.close()

    def presents_write_no_buffer_the_compositor_holds(self):
        """An arrow held: every present goes into a buffer the compositor has released (or never had).
        sway copies a buffer's pixels when it is committed, so its pictures stay right whichever buffer
        the toy writes: the protocol log tells."""
        prog = self.x.start([self.exe], env={"WAYLAND_DEBUG": "client"})
        try:
            prog.activate()
            prog.hold("Right", 1.0)
            prog.settled()
            attaches, early = attached_while_held(prog.stderr_text())
            print(f"INFO {attaches} buffers attached, {len(early)} of them still held by the compositor", flush=True)
            # Many presents, or nothing was tested.
            check(attaches >= 10, f"only {attaches} buffers attached while Right was held")
            check(not early, f"{len(early)} of {attaches} attaches were of a buffer the compositor had not released, "
                             f"the first: {early[:1]}")
        finally:
            prog.close()

    def cases(self):
        named = dict(super().cases())
        return [
            ("first_picture", named["first_picture"]),
            ("window_caption_size_floats", self.window),
            ("no_egl_dri_or_llvm_mapped", self.no_gpu_driver),
            ("starts_where_the_system_has_no_egl", self.starts_without_egl),
            ("held_arrow_draws_line", named["held_arrow_draws_line"]),
            ("wheel_notches_turn_the_knobs", named["wheel_notches_turn_the_knobs"]),
            ("backspace_wipes_all_but_mark", named["backspace_wipes_all_but_mark"]),
            ("key_held_across_focus_switch_stays_released", named["key_held_across_focus_switch_stays_released"]),
            ("no_x_connection_with_the_box_up", self.no_x_connection),
            ("escape_notice_then_status_0", named["escape_notice_then_status_0"]),
            ("box_is_transient_for_the_toy", self.box_is_the_toys_child),
            ("presents_write_no_buffer_the_compositor_holds", self.presents_write_no_buffer_the_compositor_holds),
            ("compositor_close_status_0", self.closes),
        ]


class FreshCases(OnWayland, FreshKeyCases):
    def __init__(self, session, exe, work, key_client):
        self.key_client = key_client
        super().__init__(session, exe, work)

    def cases(self):
        # The keypad's cases are the X suite's: the keys are the same.
        return [(name, case) for name, case in super().cases() if "keypad" not in name]


SCALED = "output HEADLESS-1 scale 2\n"


def at_output_scale_2(exe, key_client, work):
    """On an output at scale 2 the window is 800x600 of the output's logical pixels, shown one buffer
    pixel on one device pixel: twice as large and sharp, and the snapshot is the Screen. sway enlarges
    a window left at 100% by nearest neighbour too, which a compositor drawing with the GPU does not:
    the buffers the toy sends (WAYLAND_DEBUG) must be the device pixels themselves."""
    with wayland.WaylandSession(key_client, size=(2560, 1600), config=SCALED) as s:
        folder = tempfile.mkdtemp(dir=work)
        os.mkdir(os.path.join(folder, "current_save"))
        p = s.start([shutil.copy(exe, os.path.join(folder, "twindial"))], env={"WAYLAND_DEBUG": "client"})
        check((p.w, p.h) == (TOY.width, TOY.height), f"the window is {p.w}x{p.h} logical pixels")
        sent = p.stderr_text()
        check(re.search(r"create_buffer\(new id wl_buffer@\d+, 0, 1600, 1200,", sent), "no 1600x1200 buffer sent")
        check(re.search(r"wl_surface@\d+\.set_buffer_scale\(2\)", sent), "the buffers do not say scale 2")
        p.activate()
        p.hold("Right", 0.4)
        shown = settled(lambda: s.grab(p.x, p.y, p.w, p.h, scale=2))
        p.notice("Return")
        p.dismiss_notice()
        saved = Image.load("png:" + os.path.join(folder, "current_save", "save.bmp"))
        scaled.check_twice_as_large(scaled.pixels(shown), scaled.pixels(saved))
        p.notice("Escape")
        p.dismiss_notice()
        check(p.wait_exit(10) == 0, "exit status not 0")


def on_kwin_at_a_fractional_scale_sharp(scale, exe, key_client, work):
    """KWin at a fractional scale, which offers wp_fractional_scale_v1 and wp_viewporter: the toy's
    buffer is its window's size in device pixels (1200x900 at 1.5), shown as it is, so that every
    Screen pixel is a block of whole device pixels with no colour blended in (as on X11 at 144 dpi);
    so it stays after a finger turned a knob (through KWin's fake input, at the place it touched),
    and Enter's snapshot is the Screen it shows. KWin may centre a window on half a device pixel,
    which blends any picture: the window is placed at a whole device pixel (KWin rounds the place of
    the surface below its title bar on its own), and its client area found by the toy's body, whose
    colour runs along the Screen's edges (the toy's icon in the title bar has it too, in a few pixels
    a row)."""
    size = (round(TOY.width * scale), round(TOY.height * scale))
    with kwin_wayland.KWinWayland(scale=scale, key_client=key_client) as k:
        folder = tempfile.mkdtemp(dir=work)
        os.mkdir(os.path.join(folder, "current_save"))
        p = k.launch([shutil.copy(exe, os.path.join(folder, "twindial"))], cwd=folder,
                     env={"WAYLAND_DEBUG": "client"})
        last = []  # the last picture taken, kept beside the program on failure

        def grab(box=None):
            img = k.grab()
            last[:] = [img.crop(box) if box else img]
            return last[0]

        seen = [None]  # the body's bounds at the last look

        def client_area():
            """The body's bounds once two looks agree (KWin moves the window between them at first)."""
            check(p.proc.poll() is None, f"the program ended with status {p.proc.poll()}: {p.stderr_text()[-300:]}")
            k.place(TOY.title, (200, 200))  # a whole device pixel at each of the scales
            # The rows and columns mostly of the body's colour (not the toy's icon in the title bar).
            body = (scaled.pixels(grab()) == TOY.body).all(axis=2)
            ys, xs = (body.sum(axis=1) > size[0] // 2).nonzero()[0], (body.sum(axis=0) > size[1] // 2).nonzero()[0]
            bounds = (xs.min(), ys.min(), xs.max(), ys.max()) if len(xs) and len(ys) else None
            agreed, seen[0] = bounds == seen[0], bounds
            return bounds if agreed else None

        def screen(box):
            """The Screen the client area shows in whole blocks of device pixels, once it stands still."""
            shown = scaled.pixels(settled(lambda: grab(box), k.timeout, p.main_thread, p.had_turn))
            check(shown.shape[1::-1] == size, f"the client area is {shown.shape[1]}x{shown.shape[0]} device pixels, "
                                              f"not {size[0]}x{size[1]}")
            return Image(*scaled.SCREEN, scaled.check_whole_blocks(shown).tobytes())
        try:
            box = poll(client_area, k.timeout, 0.2)
            check(box, "the toy's body never showed")
            before = screen(box)
            sent = p.stderr_text()
            sizes = sorted(set(re.findall(r"create_buffer\(new id wl_buffer@\d+, 0, (\d+), (\d+),", sent)))
            told = re.findall(r"preferred_scale\((\d+)\)", sent)
            print(f"INFO client area at {box[:2]} in device pixels; buffers of {sizes} sent; the window's scale "
                  f"told as {told} / 120", flush=True)
            check(sizes == [tuple(map(str, size))], f"buffers of {sizes} sent, not of {size[0]}x{size[1]} only")
            # A quarter turn of the left knob by a finger: 24 pixels to the right, give or take one (a touch
            # lands on a device pixel, read back as a place in its block of Screen pixels: the angle
            # turned is a little more or less).
            x0, y0 = k.geometry(TOY.title)[1][:2]  # the client area's corner; a logical pixel a Screen pixel
            k.touch([(x0 + x, y0 + y) for x, y in knob_path(LEFT_KNOB, -90, 0)])
            turned = screen(box)
            end = trail_end(turned, MARK[0]) - 2  # the brush's top-left pixel at the stroke's end
            print(f"INFO a quarter turn by a finger moved the pen {end - MARK[0]} pixels", flush=True)
            check(abs(end - MARK[0] - QUARTER) <= 1, f"a quarter turn moved the pen {end - MARK[0]} pixels, not "
                                                    f"{QUARTER}")
            check_stroke(before, turned, MARK, (end, MARK[1]), "a finger on the left knob")
            # Enter: the snapshot is the Screen the window shows.
            k.key("Return")
            saved = os.path.join(folder, "current_save", "save.bmp")
            check(poll(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 10), "Enter saved no snapshot")
            time.sleep(0.2)
            differ = turned.differences(Image.load("png:" + saved))
            check(not differ, f"{len(differ)} pixels of the snapshot differ from the window's, the first at "
                              f"{differ[:1]}")
        except Exception:
            if last:
                kept = os.path.join(os.path.dirname(exe), f"wayland-e2e-kwin-{scale}.png")
                last[0].save_png(kept)
                print(f"INFO the last picture taken is kept in {kept}", flush=True)
            raise
        p.close()


def on_kwin_titled_800x600_closes_with_status_0(exe, work):
    """KWin at 100%: the window has KWin's title bar over a client area of 800x600, and a close request
    (KWin's close button's) ends the toy with status 0."""
    with kwin_wayland.KWinWayland(scale=1) as k:
        folder = tempfile.mkdtemp(dir=work)
        os.mkdir(os.path.join(folder, "current_save"))
        p = k.launch([shutil.copy(exe, os.path.join(folder, "twindial"))], cwd=folder)

        def shown():
            check(p.proc.poll() is None, f"the program ended with status {p.proc.poll()}: {p.stderr_text()[-300:]}")
            return k.geometry(TOY.title)
        found = poll(shown, k.timeout, 0.2)
        check(found, "KWin has no window of the toy's title")
        frame, client = found
        print(f"INFO on KWin: frame {frame}, client area {client}", flush=True)
        check(client[2:] == (TOY.width, TOY.height), f"the client area is {client[2]}x{client[3]}")
        check(frame[1] < client[1] and frame[2] >= client[2], f"no title bar over the client area: frame {frame}")
        k.close_window(TOY.title)
        status = p.wait_exit(10)
        check(status == 0, f"exit status {status} after KWin's close")


def compositor_gone_status_1(exe, key_client):
    """The compositor ends while the toy draws: one line on standard error and status 1, as when the X
    server goes."""
    with wayland.WaylandSession(key_client) as s:
        p = s.start([exe])
        p.activate()
        s.key_down("Right")
        end(s.sway)
        status = p.wait_exit(10)
        lines = p.stderr_text().splitlines()
        check(status == 1, f"exit status {status}")
        check(lines == ["twindial: lost the connection to the Wayland compositor"], f"standard error got {lines}")


def body(run, exe, key_client):
    check(os.access(exe, os.X_OK), f"{exe} is not an executable")
    shot = os.path.join(os.path.dirname(exe), "wayland-e2e-screenshot.png")
    with wayland.WaylandSession(key_client) as s:
        run.cases(Cases(s, exe, shot, key_client, run.work).cases())
        fresh = FreshCases(s, exe, os.path.join(run.work, "fresh"), key_client)
        run.cases(fresh.cases())
        fresh.prog.close()  # a second toy would pass for a box of the next ones
        snap = SnapshotCases(s, exe, run.work)
        box = NoticeCases(exe)
        # A GTK that cannot be loaded, and no zenity for SDL's box.
        nowhere = no_gtk(os.path.join(run.work, "no-gtk"))
        no_box = {"LD_LIBRARY_PATH": nowhere, "PATH": nowhere}
        run.cases([
            ("snapshot_equals_the_window", snap.enter_saves_the_window_as_shown),
            ("dismissing_the_snapshot_notice_makes_no_second_file", snap.dismissing_the_notice_makes_no_second_file),
        ])
        if snap.first:
            snap.first.prog.close()
        run.cases([
            ("held_enter_and_keys_in_the_box_reach_nothing", lambda: box.held_opener_and_keys_in_the_box(s)),
            ("without_gtk_and_zenity_text_on_stderr", lambda: box.text_on_stderr_where_no_box_can_be_shown(s, no_box)),
        ])
    run.cases([("at_output_scale_2_twice_as_large_and_sharp", lambda: at_output_scale_2(exe, key_client, run.work)),
               ("compositor_gone_status_1", lambda: compositor_gone_status_1(exe, key_client)),
               ("kwin_titled_800x600_closes_with_status_0",
                lambda: on_kwin_titled_800x600_closes_with_status_0(exe, run.work)),
               *((f"kwin_at_scale_{scale}_blocks_of_whole_device_pixels_touch_and_keys",
                  lambda scale=scale: on_kwin_at_a_fractional_scale_sharp(scale, exe, key_client, run.work))
                 for scale in (1.25, 1.5, 1.75))])


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: wayland_e2e.py PATH/TO/twindial PATH/TO/wayland_test_client")
    exe, key_client = (os.path.abspath(a) for a in sys.argv[1:])
    sys.exit(runner.main(lambda run: body(run, exe, key_client), WATCHDOG_S,
                         wayland.TOOLS + kwin_wayland.TOOLS + ("ss",)))
