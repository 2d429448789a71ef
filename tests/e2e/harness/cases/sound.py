"""The shake rattle's cases that the Linux and the Wine sound suites share:
the program in a folder of its own beside an earlier snapshot, shakes
pressed at given times, and a sound server that dies under it.
(numpy: run with Debian's /usr/bin/python3.)
"""
import os
import shutil
import tempfile
import time

import numpy as np

from harness.outcomes import check, poll
from harness.toy_header import toy

# How far a measured gain may be from 1 and a misfit from 0 for the rattle to count as played whole.
GAIN_TOLERANCE = 0.02
# What a snapshot from an earlier run left; every case checks it is untouched.
PREVIOUS_SAVE = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8
# Shakes after the sound server died, and the growth they may cause. A
# voice kept for each would hold at least 24 bytes of heap, 14 KiB in all.
SHAKES_AFTER_LOSS = 600
HEAP_GROWTH_BYTES = 4096
RSS_GROWTH_KIB = 64


class Toy:
    """The program in a folder of its own, started in an X session (through
    `runner`, such as Wine, when one is given)."""

    def __init__(self, session, exe, env, runner=(), timeout=15):
        self.folder = tempfile.mkdtemp(prefix="twindial-sound-run-")
        self.saves = os.path.join(self.folder, "current_save")
        os.makedirs(self.saves)
        with open(os.path.join(self.saves, "save.bmp"), "wb") as f:
            f.write(PREVIOUS_SAVE)
        exe = shutil.copy(exe, self.folder)
        try:
            self.prog = session.start([*runner, exe], env=env, timeout=timeout)
            self.prog.activate()
        except BaseException:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise

    def shake_wipes(self):
        """Draws a short line, shakes, and checks that only one brush stamp is left on the backdrop."""
        look, prog = toy(), self.prog
        x0, y0, x1, y1 = look.drawing_area
        area = (x1 - x0 + 1) * (y1 - y0 + 1)
        prog.hold("Right", 0.3)
        check(prog.settled().count(look.backdrop, look.drawing_area) < area - 9, "the held arrow drew nothing")
        prog.key("BackSpace")
        wiped = poll(lambda: prog.proc.poll() is not None or
                     prog.grab().count(look.backdrop, look.drawing_area) == area - 9, 5)
        check(prog.proc.poll() is None, f"the program ended on Backspace with status {prog.proc.poll()}")
        check(wiped, "Backspace did not wipe the drawing")

    def no_box(self):
        check(not self.prog.boxes(), "a box was shown")

    def closes(self):
        """Closed by the window manager, the program ends with status 0; the earlier snapshot is untouched."""
        self.prog.session.x("wmctrl", "-i", "-c", f"{self.prog.window:#x}")
        status = self.prog.wait_exit(10)
        check(status == 0, f"exit status {status} after a close: {self.prog.stderr_text()[-300:]}")
        with open(os.path.join(self.saves, "save.bmp"), "rb") as f:
            check(f.read() == PREVIOUS_SAVE, "the previous save.bmp changed")
        check(os.listdir(self.saves) == ["save.bmp"], f"files left in current_save: {os.listdir(self.saves)}")

    def close(self):
        self.prog.close()
        shutil.rmtree(self.folder, ignore_errors=True)


# How often a recording is made before the one the sound server ran dry in is judged.
RECORDINGS = 3


def record_shakes(server, start, times, seconds_after, build, before=None):
    """Starts the program (start()), calls before(toy) once it runs, records Backspace pressed at `times`
    (seconds) and `seconds_after` more, and ends the program; (frames, stderr) of the recording.

    A recording in which the sound server ran out of a stream's sound measures the machine, not the
    program: it is made again, up to RECORDINGS times; `server.dropouts` tells of the last one."""
    for attempt in range(1, RECORDINGS + 1):
        toy = start()
        try:
            if before:
                before(toy)
            path = os.path.join(toy.folder, "monitor.raw")
            with server.record(path):
                time.sleep(0.3)
                press_at(toy.prog, times)
                time.sleep(seconds_after)
            toy.no_box()
            toy.closes()
            frames = server.frames(path)
            stderr = toy.prog.stderr_text()
        finally:
            toy.close()
        if not server.dropouts:
            break
        print(f"INFO {build}: recording {attempt}: the sound server ran out of the program's sound "
              f"{server.dropouts} times", flush=True)
    return frames, stderr


def press_at(prog, times):
    """Presses Backspace at these seconds from now, each taken by a pass of its own: two presses that
    reach a late program together would be one pass's shakes, which start at one moment."""
    start = time.monotonic()
    for t in times:
        time.sleep(max(0.0, start + t - time.monotonic()))
        prog.key("BackSpace")
        prog.ran_a_pass()


def shake_fast(toy, count):
    """Backspace `count` times, a little more than a pass apart: a shake each."""
    toy.prog.session.x("xdotool", "key", "--repeat", str(count), "--delay", "20", "BackSpace",
                       timeout=count * 0.2 + 10)
    time.sleep(0.3)


def keeps_nothing_after_loss(toy, probe=None, build="Linux"):
    """Hundreds of shakes after the loss, after some to warm up: resident memory and the heap (where a
    probe reads it) stay flat.

    The warm-up types its shakes while the program is held still, so that
    they reach it at once: its event queues grow then as far as a stall on
    a busy machine would make them, and not during the shakes measured."""
    def heap():
        return probe.read() if probe else 0
    heap()  # the probe's first answer sets up its own file output, some 3 KiB
    with toy.prog.paused():
        shake_fast(toy, 100)
    shake_fast(toy, 50)
    heap_before, rss = heap(), toy.prog.rss_kib()
    shake_fast(toy, SHAKES_AFTER_LOSS)
    heap_grew, rss_grew = heap() - heap_before, toy.prog.rss_kib() - rss
    print(f"INFO {build}: {SHAKES_AFTER_LOSS} shakes after the sound server died: "
          + (f"the heap grew by {heap_grew} bytes (of {heap_before}), " if probe else "")
          + f"resident memory by {rss_grew} KiB (of {rss})", flush=True)
    if probe:
        check(heap_grew <= HEAP_GROWTH_BYTES, f"{SHAKES_AFTER_LOSS} shakes after the loss grew the heap by "
                                              f"{heap_grew} bytes")
    check(rss_grew <= RSS_GROWTH_KIB, f"{SHAKES_AFTER_LOSS} shakes after the loss grew resident memory by "
                                      f"{rss_grew} KiB")


def server_dies(toy, server, probe=None, build=None):
    """The sound server is killed after one shake is heard: the toy goes on,
    still wipes, shows no box and ends normally. Given the build's name:
    hundreds of shakes after the loss leave its resident memory, and its
    heap where a probe loaded into it reads it, where they were."""
    try:
        path = os.path.join(toy.folder, "monitor.raw")
        with server.record(path):
            toy.prog.key("BackSpace")
            time.sleep(1)
        check(np.any(server.frames(path) != 0), "the shake before the fault was not heard")
        server.kill()
        time.sleep(0.5)
        check(toy.prog.proc.poll() is None, f"the program ended with status {toy.prog.proc.poll()}")
        for _ in range(3):
            toy.shake_wipes()
        if build is not None:
            keeps_nothing_after_loss(toy, probe, build)
            toy.shake_wipes()
        time.sleep(1)
        check(toy.prog.proc.poll() is None, f"the program ended with status {toy.prog.proc.poll()}")
        toy.no_box()
        err = toy.prog.stderr_text()
        print(f"INFO standard error after the sound server died: {err.strip()[-300:]!r}", flush=True)
        toy.closes()
    finally:
        toy.close()
