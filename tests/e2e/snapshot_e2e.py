#!/usr/bin/env python3
"""End-to-end test of the snapshot on Enter, in a private X session (harness.x11).

    snapshot_e2e.py PATH/TO/twindial

Each run copies the program into a fresh folder of its own (it saves beside
its executable), types keys and compares the window's pixels with the file
(the first two cases are harness/cases/snapshot.py's, which the Wayland
suite runs too).
The full-disk case mounts a small tmpfs as "current_save", which needs root;
without that it is skipped. Prints "PASS name", "SKIP name: why" or "FAIL
name: why" per case and "N passed, M failed"; the exit status is non-zero if
any case failed. Every wait is bounded and a watchdog ends the whole run.
"""
import hashlib
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import runner, x11  # noqa: E402
from harness.cases.snapshot import TOY, TRAIL, Run, SnapshotCases  # noqa: E402
from harness.outcomes import Skip, check  # noqa: E402

WATCHDOG_S = 240
SAVED_TEXT = "image saved to current_image"
NOT_SAVED = "The image was not saved to current_save/save.bmp: "


def told(err, reason):
    """Standard error has the line that says the snapshot was not saved, and why."""
    return any(line.startswith(NOT_SAVED) and reason in line for line in err.splitlines())


class Cases(SnapshotCases):
    def __init__(self, session, exe, work):
        super().__init__(session, exe, work)
        self.mounted = None

    def shake_then_enter_saves_the_blank_screen(self):
        r = self.first
        check(r, "no first run")
        size = os.stat(r.save).st_size
        r.press("BackSpace")
        time.sleep(0.3)
        shown = r.prog.settled()
        r.notice("Return")
        check(os.stat(r.save).st_ino != self.first_inode, "the file was not replaced")
        check(os.stat(r.save).st_size == size, f"length {os.stat(r.save).st_size}, before {size}")
        saved = r.shown_and_file()
        check(saved == shown, "the file differs from the window")
        check(saved.at(*TRAIL) == TOY.backdrop, "the trail survived the shake")
        r.dismiss()
        r.quit()

    def no_folder_writes_nothing_and_tells(self):
        r = self.run("run2", current_save=False)
        r.notice("Return")
        err = r.prog.stderr_text()
        check(told(err, "No such file or directory"), "standard error: " + err)
        check(SAVED_TEXT not in err, "the confirmation went to standard error")
        check(sorted(os.listdir(r.folder)) == ["twindial"], f"the folder holds {sorted(os.listdir(r.folder))}")
        r.dismiss()
        r.quit()

    def full_disk_keeps_the_old_snapshot(self):
        folder = self.folder("run3")
        save_dir = os.path.join(folder, "current_save")
        # Room for one snapshot but not for a second beside it.
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", save_dir], capture_output=True)
        if mount.returncode != 0:
            raise Skip("cannot mount a tmpfs")
        self.mounted = save_dir
        r = Run(self.x, self.exe, folder)
        r.notice("Return")
        r.dismiss()
        check(os.path.exists(r.save), "the first snapshot was not written: " + r.prog.stderr_text())
        before = hashlib.sha256(open(r.save, "rb").read()).hexdigest()
        r.prog.activate(settle=0.1)
        r.prog.hold("Down", 0.3)
        r.notice("Return")
        err = r.prog.stderr_text()
        check("Error writing to stream" in err, "no write error on standard error: " + err)
        check(told(err, "No space left on device"), "standard error: " + err)
        check(hashlib.sha256(open(r.save, "rb").read()).hexdigest() == before, "the old snapshot changed")
        check(r.listing() == ["save.bmp"], f"current_save holds {r.listing()}")
        r.dismiss()
        time.sleep(0.3)
        check(r.prog.proc.poll() is None, "the program ended")
        check(r.prog.grab().at(20, 20) == TOY.body, "the toy is no longer shown")
        r.quit()

    def cases(self):
        return [(f.__name__, f) for f in (
            self.enter_saves_the_window_as_shown,
            self.dismissing_the_notice_makes_no_second_file,
            self.shake_then_enter_saves_the_blank_screen,
            self.no_folder_writes_nothing_and_tells,
            self.full_disk_keeps_the_old_snapshot,
        )]

    def close(self):
        if self.mounted:
            subprocess.run(["umount", self.mounted], capture_output=True)
            self.mounted = None


def body(run, exe):
    check(os.access(exe, os.X_OK), f"{exe} is not an executable")
    with x11.XSession() as x:
        cases = Cases(x, exe, run.work)
        try:
            run.cases(cases.cases())
        finally:
            x.close()  # the programs first: the tmpfs is busy while one runs there
            cases.close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: snapshot_e2e.py PATH/TO/twindial")
    exe = os.path.abspath(sys.argv[1])
    sys.exit(runner.main(lambda run: body(run, exe), WATCHDOG_S, x11.TOOLS))
