"""The base of the desktop sessions, XSession (harness.x11) and WaylandSession
(harness.wayland): a program started in either is a harness.program.Program,
and the suites' cases run on both where the checks are the same.
"""
import time

from harness.processes import Opened
from harness.program import Program
from harness.toy_header import toy


class Session(Opened):
    """What every desktop session of the harness has: programs started in it, and keys held for a while.

    A subclass sets `.env` and `.programs` and gives the windows (windows,
    viewable, geometry, active_window, activate), the keys (key, key_down,
    key_up) and the pixels (grab); one whose screen a compositor paints in
    its own time gives painted() too.
    """

    def windows_report(self, title):
        """For a window looked for in vain: what the session holds of windows with this title, as
        "; ..." (empty where it has nothing more to tell than windows())."""
        return ""

    def painted(self):
        """Returns once what the programs drew so far shows in grab()'s pictures: at once where a grab
        reads what they drew (an X server's own screen, a Wayland compositor's screen copy)."""

    def hold(self, name, seconds):
        """Holds a key (or "Up+Left" for several) for a while; released whatever happens.

        Returns (surely, at_most): the seconds the key was surely down (from
        the return after the press to the start of the release) and
        at most down (from before the press to after the release); on a
        loaded machine they can be well apart from `seconds`.
        """
        names = name.split("+")
        t0 = time.monotonic()
        self.key_down(*names)
        t1 = time.monotonic()
        try:
            time.sleep(seconds)
        finally:
            t2 = time.monotonic()
            self.key_up(*names)
        return t2 - t1, time.monotonic() - t0

    # -- programs -----------------------------------------------------------

    def start(self, argv, cwd=None, env=None, title=None, timeout=15, frame=True):
        """Starts a program (stdin empty, stdout dropped, stderr kept) and returns it as a Program once
        its window titled `title` (the toy's title by default) is shown and, with frame=True, once the
        toy's red body is on screen in it. cwd: a scratch folder of its own when None. env: extra
        variables. timeout: seconds for each of these waits (Wine needs more)."""
        prog = Program(self, argv, cwd, env)
        try:
            prog.find_window(title or toy().title, timeout)
            if frame:
                prog.first_picture(timeout)
        except BaseException:
            prog.close()
            raise
        return prog

    def launch(self, argv, cwd=None, env=None):
        """Starts a program and returns at once, as a Program with no window yet."""
        return Program(self, argv, cwd, env)
