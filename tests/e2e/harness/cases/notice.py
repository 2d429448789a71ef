"""The program's notice box, on any desktop: keys typed into it reach nothing
of the toy, and where no box can be shown the text goes to standard error.

The notice suite (notice_e2e.py) runs these cases on X, beside the GTK
dialog's own; the Wayland suite runs them too.
"""
import contextlib
import os
import shutil
import tempfile
import time

from harness.outcomes import check, poll
from harness.toy_header import toy

LOOK = toy()
EXIT_TEXT = "Visit https://twindial.example for product updates and more info on Twindial"
SAVED_TEXT = "image saved to current_image, Please backup your image before starting a new one!"


def no_gtk(folder):
    """A folder for LD_LIBRARY_PATH in which GTK cannot be loaded: a file of its name that the loader
    finds first and rejects."""
    os.mkdir(folder)
    open(os.path.join(folder, "libgtk-3.so.0"), "wb").close()
    return folder


def open_box(prog, key):
    """Presses a key in the toy's window and returns the box that comes up."""
    prog.activate()
    prog.key(key)
    boxes = poll(prog.boxes, 10)
    check(boxes, f"{key} showed no box")
    return boxes[0]


def dismiss(prog, box, key):
    """Types a key into the box once it has the focus: a window manager gives a new window the focus in
    its own time, and a key typed before it goes to the toy."""
    check(poll(lambda: prog.session.active_window() == box, 10), f"the box never got the focus for {key}")
    prog.key(key)
    check(poll(lambda: box not in prog.boxes(), 5), f"{key} did not close the box")


class NoticeCases:
    """The notice cases the X and Wayland suites share; notice_e2e.py adds the X desktop's own."""

    def __init__(self, exe):
        self.exe = exe

    @contextlib.contextmanager
    def started(self, session, env=None, saves=False):
        """The program, run from a copy in a folder of its own (the snapshot lands beside it), and
        ended afterwards whatever the case found."""
        cwd = tempfile.mkdtemp(prefix="twindial-notice-")
        if saves:
            os.mkdir(os.path.join(cwd, "current_save"))
        shutil.copy(self.exe, cwd)
        try:
            prog = session.start([os.path.join(cwd, "twindial")], cwd=cwd, env=env)
        except BaseException:
            shutil.rmtree(cwd, ignore_errors=True)
            raise
        prog.own_cwd = True
        try:
            yield prog
        finally:
            prog.close()

    def exit_by(self, prog, box, key):
        """Closes the exit notice with a key; the program must end with status 0."""
        dismiss(prog, box, key)
        status = prog.wait_exit()
        check(status == 0, f"exit status {status} after the notice")

    def held_opener_and_keys_in_the_box(self, session):
        """Enter held while its box comes up, keys typed into the box: none of them reach the toy."""
        with self.started(session, saves=True) as prog:
            quiet = len(prog.stderr_text())
            save = os.path.join(prog.cwd, "current_save", "save.bmp")
            before = prog.settled()
            prog.activate()
            prog.key_down("Return")
            try:
                boxes = poll(prog.boxes, 10)
                check(boxes, "Enter showed no box")
                box = boxes[0]
                time.sleep(1.0)  # auto-repeat of the held Enter goes to the box
            finally:
                prog.key_up("Return")
            time.sleep(0.5)
            check(box in prog.boxes(), "the held Enter or its release closed the box")
            check(poll(lambda: os.path.exists(save), 5), "no snapshot was written")
            inode = os.stat(save).st_ino
            check(session.active_window() == box, "the box does not have the focus")
            prog.hold("Right", 1.0)
            prog.key("BackSpace")
            check(box in prog.boxes(), "arrow or Backspace closed the box")
            dismiss(prog, box, "Escape")
            time.sleep(0.5)
            check(not prog.boxes(), "a second box came up")
            check(os.stat(save).st_ino == inode, "the Enter held in the box made another snapshot")
            after = prog.settled()
            moved = before.differences(after)
            check(not moved, f"keys typed into the box changed the toy at {moved[:3]}...")
            # Enter did not stick in the tables: a new press makes a new snapshot and box.
            box = open_box(prog, "Return")
            check(poll(lambda: os.stat(save).st_ino != inode, 5), "a second Enter made no snapshot")
            inode = os.stat(save).st_ino
            dismiss(prog, box, "Return")
            time.sleep(0.5)
            check(not prog.boxes() and os.stat(save).st_ino == inode, "the Enter that closed the box made a snapshot")
            self.exit_by(prog, open_box(prog, "Escape"), "Return")
            check(prog.stderr_text()[quiet:] == "", "written to standard error: " + prog.stderr_text()[quiet:])

    # -- where no box can be shown -----------------------------------------------

    def text_on_stderr_where_no_box_can_be_shown(self, session, env):
        with self.started(session, env=env, saves=True) as prog:
            prog.activate()
            prog.key("Return")
            check(poll(lambda: SAVED_TEXT in prog.stderr_text(), 10), "the confirmation is not on standard error")
            time.sleep(0.3)
            check(prog.proc.poll() is None, "the program ended after the confirmation")
            check(prog.grab().at(20, 20) == LOOK.body, "the toy is no longer shown")
            prog.key("Escape")
            status = prog.wait_exit()
            check(status == 0, f"exit status {status}")
            check(prog.stderr_text().endswith(SAVED_TEXT + "\n" + EXIT_TEXT + "\n"), "standard error: " + prog.stderr_text())
            check(not prog.boxes(), "a box was shown")
