#!/usr/bin/env python3
"""End-to-end tests of the Linux program's notice box, in private X sessions (Xvfb, openbox).

    notice_e2e.py PATH/TO/twindial [FOLDER]

The box is the desktop's GTK information dialog: owned by the toy's window,
modal, kept above other windows, captioned with the toy's title, showing the
information icon and the text, closed by Enter or Escape. Where GTK cannot
show it, SDL's box is shown; where that fails too, the text goes to standard
error and the program carries on (harness/cases/notice.py, which the
Wayland suite runs too). Pictures of the boxes are written to FOLDER
(default: beside the program) for a person to look at. Prints "PASS name" or
"FAIL name: why" per case and "N passed, M failed".
"""
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import runner, x11  # noqa: E402
from harness.cases.notice import EXIT_TEXT, LOOK, NoticeCases, no_gtk, open_box  # noqa: E402
from harness.images import Image  # noqa: E402
from harness.outcomes import check, poll  # noqa: E402

WATCHDOG_S = 300
# The information icon of GTK's default theme at the size of a dialog's icon (48 pixels).
INFO_ICON = "/usr/share/icons/Adwaita/48x48/legacy/dialog-information.png"
# Settings under which GTK has something to say on standard error unless the program keeps it quiet:
# a GTK module that is not installed, and a session bus that is not there.
LOUD_GTK = {"GTK_MODULES": "twindial-no-such-module", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}


def box_kind(session, wid):
    """"gtk" for the desktop's dialog (GTK names the window's class after the program), "sdl" for
    SDL's box, which names none."""
    return "gtk" if '"twindial"' in session.prop(wid, "WM_CLASS") else "sdl"


def check_owned_and_on_top(session, prog, box):
    check(f"{prog.window:#x}" in session.prop(box, "WM_TRANSIENT_FOR"),
          "the box is not transient for the toy's window: " + session.prop(box, "WM_TRANSIENT_FOR").strip())
    state = session.prop(box, "_NET_WM_STATE")
    for atom in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MODAL"):
        check(atom in state, f"{atom} is not in the box's state: {state.strip()}")
    name = session.prop(box, "_NET_WM_NAME")
    check(name.strip().endswith(f'= "{LOOK.title}"'), "caption: " + name.strip())
    check(poll(lambda: session.active_window() == box, 5), "the box does not have the focus")


def is_dark(c):
    return sum(c) < 3 * 110


def find_icon(img, bg, x0, x1, y1):
    """Whether the theme's information icon, laid on the background, stands somewhere in the
    columns x0..x1 above row y1 (off by at most 3 in a channel, for rounding)."""
    check(os.path.exists(INFO_ICON), f"{INFO_ICON} is missing (Debian's adwaita-icon-theme)")
    icon = Image.load("-background", "rgb({},{},{})".format(*bg), INFO_ICON, "-flatten")
    cells = [(x, y, icon.at(x, y)) for y in range(icon.h) for x in range(icon.w) if icon.at(x, y) != bg]
    for oy in range(0, y1 - icon.h + 1):
        for ox in range(max(0, x1 + 1 - icon.w), min(x0, img.w - icon.w) + 1):
            if all(max(abs(a - b) for a, b in zip(img.at(ox + x, oy + y), c)) <= 3 for x, y, c in cells):
                return True
    return False


def check_icon_and_text(img):
    """The box's client area: above the button, an icon at the left and a wide run of dark glyphs
    beside it, each standing apart from the dialog's background."""
    counts = {}
    for i in range(0, len(img.data), 3):
        counts[img.data[i:i + 3]] = counts.get(img.data[i:i + 3], 0) + 1
    bg = tuple(max(counts, key=counts.get))
    # The button's top edge: the first row from the top that differs from the background nearly all across.
    top = next((y for y in range(img.h) if sum(img.at(x, y) != bg for x in range(img.w)) > 0.9 * img.w), img.h)
    check(top > 16, f"no message area above the button (edge at row {top})")
    used = [any(img.at(x, y) != bg for y in range(top)) for x in range(img.w)]
    # Runs of columns with something drawn, split by 8 or more bare columns.
    runs, start, gap = [], None, 0
    for x, u in enumerate(used + [False] * 8):
        if u:
            start, gap = (x if start is None else start), 0
        elif start is not None:
            gap += 1
            if gap == 8:
                runs.append((start, x - 8))
                start = None
    check(len(runs) >= 2, f"expected an icon and the text above the button, found column runs {runs}")
    (i0, i1), (t0, t1) = runs[0], (runs[1][0], runs[-1][1])
    check(16 <= i1 - i0 + 1 <= 64, f"the icon area at columns {i0}-{i1} is not icon-sized")
    icon = [img.at(x, y) for x in range(i0, i1 + 1) for y in range(top)]
    check(sum(c != bg for c in icon) >= 100, "the icon area is nearly all background")
    check(find_icon(img, bg, i0, i1, top), f"the icon at columns {i0}-{i1} is not the theme's {INFO_ICON}")
    glyphs = [x for x in range(t0, t1 + 1) if any(is_dark(img.at(x, y)) for y in range(top))]
    check(glyphs and glyphs[-1] - glyphs[0] > 300, f"no line of text beside the icon (dark columns {glyphs[:1]}..)")
    return bg


class Cases(NoticeCases):
    def __init__(self, exe, folder, no_fonts, no_gtk):
        super().__init__(exe)
        self.folder, self.no_fonts, self.no_gtk = folder, no_fonts, no_gtk

    # -- the desktop's dialog ---------------------------------------------------

    def exit_notice_is_the_desktop_dialog(self, session, picture, dismiss_key):
        with self.started(session, env=LOUD_GTK) as prog:
            quiet = len(prog.stderr_text())
            box = open_box(prog, "Escape")
            check(box_kind(session, box) == "gtk", "the box is not GTK's dialog")
            check(prog.proc.poll() is None, "the program ended while the notice was up")
            check_owned_and_on_top(session, prog, box)
            time.sleep(0.3)  # drawn once mapped and focused
            img = session.grab(*session.geometry(box))
            img.save_png(os.path.join(self.folder, picture))
            session.screenshot(os.path.join(self.folder, "screen-" + picture))
            check_icon_and_text(img)
            self.exit_by(prog, box, dismiss_key)
            check(prog.stderr_text()[quiet:] == "", "written to standard error: " + prog.stderr_text()[quiet:])
            check(not session.windows(LOOK.title), "a window is left after the end")

    # -- the fallbacks ------------------------------------------------------------

    def sdl_box_where_gtk_cannot(self, session, env):
        with self.started(session, env=env) as prog:
            box = open_box(prog, "Escape")
            check(box_kind(session, box) == "sdl", "GTK's dialog came up")
            check(f"{prog.window:#x}" in session.prop(box, "WM_TRANSIENT_FOR"), "SDL's box is not owned by the toy")
            self.exit_by(prog, box, "Return")
            check(EXIT_TEXT not in prog.stderr_text(), "the notice also went to standard error")

    def run_all(self, run):
        without_gtk = {"LD_LIBRARY_PATH": self.no_gtk}
        with x11.XSession() as s:
            run.cases([
                ("exit_notice_is_the_desktop_dialog_enter",
                 lambda: self.exit_notice_is_the_desktop_dialog(s, "notice-box.png", "Return")),
                ("held_enter_and_keys_in_the_box_reach_nothing", lambda: self.held_opener_and_keys_in_the_box(s)),
                ("no_gtk_library_gives_sdl_box", lambda: self.sdl_box_where_gtk_cannot(s, without_gtk)),
                ("gtk_without_its_display_gives_sdl_box",
                 lambda: self.sdl_box_where_gtk_cannot(s, {"GDK_BACKEND": "wayland"})),
            ])
        # Without the X core fonts: only the server's built-in ones are left.
        with x11.XSession(font_path=self.no_fonts) as s:
            run.cases([
                ("without_core_fonts_the_dialog_shows_escape",
                 lambda: self.exit_notice_is_the_desktop_dialog(s, "notice-box-no-core-fonts.png", "Escape")),
                ("without_gtk_and_core_fonts_text_on_stderr",
                 lambda: self.text_on_stderr_where_no_box_can_be_shown(s, without_gtk)),
            ])


def body(run, exe, folder):
    no_fonts = os.path.join(run.work, "no-fonts")
    os.mkdir(no_fonts)
    Cases(exe, folder, no_fonts, no_gtk(os.path.join(run.work, "no-gtk"))).run_all(run)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: notice_e2e.py PATH/TO/twindial [FOLDER]")
    exe = os.path.abspath(sys.argv[1])
    folder = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else os.path.join(os.path.dirname(exe), "notice-e2e")
    os.makedirs(folder, exist_ok=True)
    sys.exit(runner.main(lambda run: body(run, exe, folder), WATCHDOG_S, x11.TOOLS))
