"""The snapshot on Enter: the file against the window, and its notice.

The snapshot suite (snapshot_e2e.py) runs these cases on X; the Wayland
suite runs them too.
"""
import os
import shutil
import time

from harness.images import Image
from harness.outcomes import check, poll
from harness.toy_header import toy

TOY = toy()
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
TRAIL = (TOY.pen_start[0] + 1, TOY.pen_start[1] + 1)  # the brush's centre at the start


class Run:
    """The program copied into a folder of its own and started from there."""

    def __init__(self, session, exe, folder):
        self.x, self.folder = session, folder
        self.save = os.path.join(folder, "current_save", "save.bmp")
        self.prog = session.start([shutil.copy(exe, os.path.join(folder, "twindial"))])
        self.prog.activate()

    def press(self, key):
        self.prog.activate(settle=0.1)
        self.prog.key(key)

    def notice(self, key="Return"):
        """Types a key; the notice box it brings up."""
        return self.prog.notice(key)

    def dismiss(self):
        self.prog.dismiss_notice()

    def quit(self):
        """Escape, the exit notice dismissed, then status 0 and no window left."""
        self.notice("Escape")
        self.dismiss()
        status = self.prog.wait_exit(10)
        check(status == 0, f"exit status {status}")
        check(poll(lambda: not self.x.windows(TOY.title), 5), "a window is left after the end")

    def shown_and_file(self):
        """The window's picture and the snapshot file's pixels (its content is PNG despite the name)."""
        with open(self.save, "rb") as f:
            check(f.read(8) == PNG_SIGNATURE, "no PNG signature")
        return Image.load("png:" + self.save)

    def listing(self):
        return sorted(os.listdir(os.path.join(self.folder, "current_save")))


class SnapshotCases:
    """The first snapshot of a run and its notice; snapshot_e2e.py adds the rest."""

    def __init__(self, session, exe, work):
        self.x, self.exe, self.work = session, exe, work
        self.first = None  # the run the first three cases share
        self.first_inode = None

    def folder(self, name, current_save=True):
        folder = os.path.join(self.work, name)
        os.makedirs(os.path.join(folder, "current_save") if current_save else folder)
        return folder

    def run(self, name, current_save=True):
        return Run(self.x, self.exe, self.folder(name, current_save))

    def enter_saves_the_window_as_shown(self):
        r = self.first = self.run("run1")
        r.prog.hold("Right", 0.4)
        shown = r.prog.settled()
        r.notice("Return")
        check(os.path.exists(r.save), "no current_save/save.bmp")
        self.first_inode = os.stat(r.save).st_ino
        check(r.shown_and_file() == shown, "the file differs from the window")
        check(r.shown_and_file().at(*TRAIL) != TOY.backdrop, "the snapshot shows no trail")
        check(not r.prog.stderr_text(), "standard error: " + r.prog.stderr_text())

    def dismissing_the_notice_makes_no_second_file(self):
        r = self.first
        check(r, "no first run")
        r.dismiss()
        time.sleep(0.5)
        check(not r.prog.boxes(), "a second notice appeared")
        check(os.stat(r.save).st_ino == self.first_inode, "a second snapshot was written")
        check(r.listing() == ["save.bmp"], f"current_save holds {r.listing()}")
