"""One run of a program in a desktop session: its window, keys typed into it,
its pictures, its notice boxes, its CPU and memory.

    prog = session.start(["build/twindial"])   # once the window shows the toy's frame
    prog.activate(); prog.hold("Right", 1.0)
    img = prog.settled()                       # Image of the client area, once it stands still
    prog.cpu_seconds(), prog.rss_kib()
"""
import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import time

from harness.cases.drawing import check_first_picture
from harness.images import settled, showing_toy, until_shows
from harness.outcomes import Failure, check, poll
from harness.processes import cpu_seconds, cpu_shares, end, open_programs, spawn, status_kib
from harness.toy_header import toy


class Program:
    """One run of a program in a session (X or Wayland). `.proc` (Popen), `.pid`, `.cwd`, `.window` (id),
    `.x`, `.y`, `.w`, `.h` (client area on the screen)."""

    def __init__(self, session, argv, cwd=None, env=None):
        self.session = session
        self.own_cwd = cwd is None
        self.cwd = tempfile.mkdtemp(prefix="twindial-run-") if cwd is None else cwd
        self._err_dir = tempfile.mkdtemp(prefix="twindial-stderr-")
        self._stderr = open(os.path.join(self._err_dir, "stderr.txt"), "w+b")
        self.window = None
        self.x = self.y = self.w = self.h = None
        self.proc = spawn(list(argv), cwd=self.cwd, env=dict(session.env, **(env or {})),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._stderr)
        self.pid = self.proc.pid
        session.programs.append(self)
        open_programs.add(self)

    def find_window(self, title, timeout=15, interval=0.05):
        """Waits for the program's window with this title (the first that is not already someone else's),
        looking every `interval` seconds."""
        # Window ids of programs that ended are free for the server to hand out again.
        others = {p.window for p in self.session.programs if p is not self and p.window and p.proc.poll() is None}
        ids = poll(lambda: [w for w in self.session.windows(title) if w not in others] or self.proc.poll() is not None,
                   timeout, interval)
        check(self.proc.poll() is None,
              f"the program ended at start-up with status {self.proc.poll()}: {self.stderr_text()[-500:]}")
        check(ids, f"no window titled {title} within {timeout} s{self.session.windows_report(title)}")
        self.window = ids[0]
        check(poll(lambda: self.session.viewable(self.window), timeout),
              f"the window is never shown{self.session.windows_report(title)}")
        self.x, self.y, self.w, self.h = self.session.geometry(self.window)
        return self.window

    def settle_geometry(self, quiet=0.3, timeout=5):
        """Takes the window's place and size again once they have not changed for `quiet` seconds: a
        program may size and place its window anew once the window manager has framed it, and the
        window is shown before that."""
        last, since = self.session.geometry(self.window), time.monotonic()
        deadline = since + timeout
        while time.monotonic() - since < quiet and time.monotonic() < deadline:
            time.sleep(0.05)
            now = self.session.geometry(self.window)
            if now != last:
                last, since = now, time.monotonic()
        self.x, self.y, self.w, self.h = last

    def first_picture(self, timeout=15):
        """Waits until the toy's body shows in the client area; returns that picture."""
        return showing_toy(self.grab, timeout)

    def whole_first_picture(self, timeout, interval=0.05):
        """Waits until the client area shows the toy's whole first picture (cases.drawing's
        check_first_picture), its place read anew at each look (the window manager may still move
        it). Returns (picture, None), or (the last picture, why it is not right) after timeout."""
        def take():
            self.x, self.y, self.w, self.h = self.session.geometry(self.window)
            return self.grab()

        def problem(img):
            try:
                check_first_picture(img, "in the first picture")
            except Failure as e:
                return str(e)
        return until_shows(take, problem, timeout, interval, stays=0)

    def shows(self, problem, what, keep, timeout=30):
        """Goes on looking at the client area until problem(picture) finds nothing wrong with it
        (harness.images.until_shows: the program's passes and the window manager's work take their
        time); returns that picture. After timeout seconds fails, saying what `what` left on the screen,
        with the last picture kept at path `keep`."""
        img, why = until_shows(self.grab, problem, timeout)
        if why is not None:
            img.save_png(keep)
            raise Failure(f"{what}: {why} ({timeout} s on; the last picture: {keep})")
        return img

    def boxes(self, title=None):
        """Ids of the windows with the toy's title other than the program's own: its notice boxes."""
        return [w for w in self.session.windows(title or toy().title) if w != self.window]

    def notice(self, key, timeout=10, settle=0.1):
        """Types a key into the program's window; the notice box it brings up."""
        self.activate(settle)
        self.key(key)
        boxes = poll(self.boxes, timeout)
        check(boxes, f"no notice after {key}")
        return boxes[0]

    def dismiss_notice(self, key="Return", timeout=10):
        """Types a key into the notice box that is up; returns once the box is gone."""
        boxes = self.boxes()
        check(boxes, "no notice box to dismiss")
        self.session.activate(boxes[0], 0)
        self.session.key(key)
        check(poll(lambda: not self.boxes(), timeout), f"the notice did not go on {key}")

    # -- input ----------------------------------------------------------------

    def activate(self, settle=0.5):
        self.session.activate(self.window, settle)

    def key(self, *names):
        self.session.key(*names)

    def key_down(self, name):
        self.session.key_down(name)

    def key_up(self, name):
        self.session.key_up(name)

    def hold(self, name, seconds):
        return self.session.hold(name, seconds)

    def scroll(self, right=0, down=0):
        """Wheel notches over the middle of the client area."""
        self.session.scroll(self.x + self.w // 2, self.y + self.h // 2, right, down)

    # -- output ---------------------------------------------------------------

    def grab(self):
        """The client area as an Image."""
        check(self.window is not None, "the program has no window")
        return self.session.grab(self.x, self.y, self.w, self.h)

    def settled(self, timeout=20):
        """A picture taken once two grabs 100 ms apart are equal, the program had its turn between
        them and the screen shows what it drew (the session's painted(): a compositor's repaint): its
        main thread went to sleep twice (a whole pass of its loop), or it slept all along (a notice
        box's wait). A program stopped, or left waiting for a CPU, shows a still picture with its input
        unread."""
        return settled(self.grab, timeout, self.main_thread, self.had_turn, self.session.painted)

    @staticmethod
    def had_turn(before, after):
        """Whether the program had its turn between two looks at main_thread(): it ran a whole pass, slept
        all along, or ended."""
        if before is None or after is None:
            return True  # it ended
        slept = after[0] - before[0]
        return slept >= 2 or (slept == 0 and before[1] == after[1] == "S")

    def ran_a_pass(self, timeout=10):
        """Returns once the program's main thread went to sleep twice since the call (a whole pass of its
        loop, which read what was sent before it), or it ended, or timeout seconds passed: input sent
        next then reaches a later pass, however late a busy machine runs the program."""
        start = self.main_thread()
        poll(lambda: start is None or (now := self.main_thread()) is None or now[0] - start[0] >= 2, timeout, 0.005)

    def main_thread(self):
        """(voluntary context switches, state letter) of the program's main thread; None once it ended."""
        try:
            with open(f"/proc/{self.pid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            return int(fields["voluntary_ctxt_switches"]), fields["State"].split()[0]
        except (FileNotFoundError, ProcessLookupError, KeyError, ValueError):
            return None

    @contextlib.contextmanager
    def paused(self):
        """Holds the program still (SIGSTOP) inside the block and lets it go on after (SIGCONT).

        What happens meanwhile reaches it together at its next look at its
        events, as when a busy machine runs it late: a test can so put a
        key press right behind a focus change, before the program has seen
        either.
        """
        os.kill(self.pid, signal.SIGSTOP)
        try:
            yield
        finally:
            os.kill(self.pid, signal.SIGCONT)

    def wait_exit(self, timeout=10):
        """The exit status once the program ended; a Failure when it runs on past timeout seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s")

    def stderr_text(self):
        self._stderr.flush()
        with open(self._stderr.name, "rb") as f:
            return f.read().decode(errors="replace")

    def cpu_seconds(self):
        return cpu_seconds(self.pid)

    def rss_kib(self):
        return status_kib(self.pid, "VmRSS")

    def hwm_kib(self):
        return status_kib(self.pid, "VmHWM")

    def cpu_share(self, seconds):
        """The share of one core the program used over the next `seconds` (0.05 is 5 %)."""
        return cpu_shares([self], seconds)[0]

    def close(self):
        end(self.proc)
        if not self._stderr.closed:
            self._stderr.close()
        shutil.rmtree(self._err_dir, ignore_errors=True)
        if self.own_cwd:
            shutil.rmtree(self.cwd, ignore_errors=True)
        if self in self.session.programs:
            self.session.programs.remove(self)
        open_programs.discard(self)
