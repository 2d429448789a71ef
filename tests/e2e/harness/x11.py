"""A private X session: Xvfb with a window manager (openbox; Mutter or Xfwm4,
which composite every window), driven through xdotool, wmctrl and xprop,
and read back as pixels.

    with XSession() as x:                 # private Xvfb + openbox
        prog = x.start(["build/twindial"])  # returns once the window shows the toy's frame
        prog.activate()
        prog.hold("Right", 1.0)
        img = prog.settled()              # Image of the 800x600 client area

Every wait is bounded; Xvfb, openbox and the programs started here end with
the session (harness.processes).
"""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

from harness.outcomes import Failure, check, poll
from harness.processes import end, spawn
from harness.session import Session
from harness.xlib import (MOD2_MASK, colour_window, cursor_visible, fake_key, grab_rgb, modifier_state, recolour_window,
                          selection_owner)

# X clients the harness runs. The Debian packages: xvfb openbox xdotool x11-utils wmctrl imagemagick
# dbus-daemon.
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "wmctrl", "convert", "dbus-daemon")

# The window managers a session can run, each taking over from the one running (if any); those
# that composite own the screen's compositing selection once they do. Mutter (GNOME's), Xfwm4
# (Xfce's, which composites when told), Metacity and KWin (KDE's) want a session bus: each gets
# one of its own, which ends with it (the Debian packages mutter, xfwm4, metacity, icewm, kwin-x11
# and dbus-daemon).
WINDOW_MANAGERS = {
    "openbox": (["openbox", "--sm-disable", "--replace"], False),
    "mutter": (["dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"], True),
    "xfwm4": (["dbus-run-session", "--", "xfwm4", "--compositor=on", "--replace", "--sm-client-disable"], True),
    "metacity": (["dbus-run-session", "--", "metacity", "--replace", "--sm-disable"], True),
    "icewm": (["icewm", "--replace"], False),
    "kwin": (["dbus-run-session", "--", "kwin_x11", "--replace"], True),
}

# The window manager of a session that names none: openbox, or the one TWINDIAL_E2E_WM names, to run a
# suite under another (TWINDIAL_E2E_WM=icewm tests/e2e/snapshot_e2e.py ...).
DEFAULT_WM = os.environ.get("TWINDIAL_E2E_WM", "openbox")

_fonts_ready = False


def _font_cache_built():
    """Builds fontconfig's cache once per run, before the first window manager.

    On a machine where nothing has used the fonts yet, openbox builds the
    cache when it starts drawing title bars, and manages no window until it
    is done: a program's window then takes many seconds to be shown. The
    cache is built once and kept, so later runs find it ready."""
    global _fonts_ready
    if _fonts_ready or shutil.which("fc-cache") is None:
        return
    subprocess.run(["fc-cache"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300, check=False)
    _fonts_ready = True


def _openbox_config_without(keys, default="/etc/xdg/openbox/rc.xml"):
    """A copy of openbox's default configuration without the bindings of these key chords; its path."""
    with open(default) as f:
        text = f.read()
    for key in keys:
        text, n = re.subn(r'<keybind key="' + re.escape(key) + r'">.*?</keybind>\s*', "", text, flags=re.S)
        check(n == 1, f"openbox's {default} binds {key} {n} times, not once")
    fd, path = tempfile.mkstemp(prefix="twindial-openbox-", suffix=".xml")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    return path


class XSession(Session):
    """A private Xvfb with openbox.

    size: the screen, (width, height); font_path: Xvfb's -fp (a comma list of
    font folders); env: extra environment for the session's clients; wm: the
    window manager's name in WINDOW_MANAGERS (openbox by default), or None for
    none; unbound_keys: key chords ("A-F4") taken out of openbox's default
    configuration, so that they reach the program.
    `.display` is ":N", `.env` the environment with DISPLAY for children.
    """

    def __init__(self, size=(1280, 1024), font_path=None, env=None, wm=DEFAULT_WM, timeout=15, unbound_keys=()):
        self.size, self.font_path, self.wm_wanted, self.timeout = tuple(size), font_path, wm, timeout
        self.unbound_keys = tuple(unbound_keys)
        self.wm_config = None
        self.wm_home = None  # a configuration folder of the session's own (XDG_CONFIG_HOME), for KWin
        self.env = dict(os.environ, **(env or {}))
        self.env.pop("WAYLAND_DISPLAY", None)
        self.display = None
        self.xvfb = self.wm = self.bus = None
        self.programs = []
        self.probe = None

    # -- life ---------------------------------------------------------------

    def open(self):
        for attempt in range(5):
            if self._start_xvfb():
                break
        else:
            raise Failure("Xvfb did not start on any display")
        self._start_bus()
        if self.wm_wanted:
            self.replace_wm(self.wm_wanted)

    def _start_bus(self):
        """A session bus for the session's clients, ended with it: without one, GTK (the notice box)
        starts one through X11 autolaunch, which outlives the X server."""
        self.bus = spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                         env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
        check(address, f"dbus-daemon gave no address (status {self.bus.poll()})")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def replace_wm(self, name):
        """Starts window manager `name` (WINDOW_MANAGERS), which takes over from the one running, and
        returns once it manages the screen (and composites it, for one that does) and the one before
        has ended."""
        argv, composites = WINDOW_MANAGERS[name]
        if name == "openbox":
            _font_cache_built()
            if self.unbound_keys and not self.wm_config:
                self.wm_config = _openbox_config_without(self.unbound_keys)
            if self.wm_config:
                argv = argv + ["--config-file", self.wm_config]
        env = self.env
        if name == "kwin":
            # KWin keeps what it learnt in its configuration: a compositing that failed shortly
            # before (in any session) turns compositing off at its next start.
            self.wm_home = self.wm_home or tempfile.mkdtemp(prefix="twindial-kwin-")
            env = dict(env, XDG_CONFIG_HOME=self.wm_home)
        old = self.wm
        self.wm = spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        if old is not None:
            check(poll(lambda: old.poll() is not None or self.wm.poll() is not None, self.timeout) and
                  old.poll() is not None, f"the window manager before {name} runs on")
            end(old)
        # A window manager tells it is set up on the root (_NET_SUPPORTING_WM_CHECK) once it manages
        # windows; one that replaces another may find the property taken away by the one leaving.
        def managing():
            set_up = old is not None or "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout
            return self.wm_running() and set_up and (not composites or self.compositing())
        check(poll(lambda: self.wm.poll() is not None or managing(), self.timeout) and self.wm.poll() is None,
              f"{name} did not start (status {self.wm.poll()})")

    # The probe of painted(): a few pixels in the screen's bottom right corner, where no window of the
    # tests goes, in one of two colours that no picture there shows.
    PROBE_SIZE = 4
    PROBE_COLOURS = ((0x12, 0x34, 0x56), (0x65, 0x43, 0x21))

    def painted(self, timeout=30):
        """Returns once the compositing manager (if one runs) has painted the screen after this call: a
        window of the harness's own changes colour and the change is waited for on the screen. A
        compositor paints every damaged window in each repaint, so what the programs drew before the
        call shows too. Waits long: a busy machine may stall a compositor for seconds."""
        if not self.compositing():
            return
        x, y = self.size[0] - self.PROBE_SIZE, self.size[1] - self.PROBE_SIZE
        if self.probe is None:
            colour = self.PROBE_COLOURS[0]
            self.probe = colour_window(self.display, x, y, self.PROBE_SIZE, colour)
        else:
            shown = self.grab(x, y, 1, 1).at(0, 0)
            colour = self.PROBE_COLOURS[shown == self.PROBE_COLOURS[0]]
            recolour_window(self.display, self.probe, colour)
        check(poll(lambda: self.grab(x, y, 1, 1).at(0, 0) == colour, timeout, 0.01),
              f"the compositor did not show the harness's own window turning {colour} within {timeout} s: "
              f"the corner shows {self.grab(x, y, 1, 1).at(0, 0)}")

    def compositing(self):
        """Whether a compositing manager owns the screen's compositing selection."""
        return selection_owner(self.display, "_NET_WM_CM_S0") != 0

    def _start_xvfb(self):
        """One try: Xvfb takes the first display whose lock it gets and tells us which (-displayfd).

        Another process may take a display between our look and our lock; Xvfb
        then moves on by itself. Returns False when this try failed.
        """
        read_end, write_end = os.pipe()
        argv = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
                "-nolisten", "tcp",
                # Without -noreset the server resets when its last client leaves,
                # and a client connecting just then is refused.
                "-noreset"]
        if self.font_path:
            argv += ["-fp", self.font_path]
        # Its complaints go to a file: a pipe nobody reads would fill and stop the server.
        log = tempfile.TemporaryFile()
        try:
            self.xvfb = spawn(argv, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=log)
        finally:
            os.close(write_end)
        number = b""
        deadline = time.monotonic() + self.timeout
        try:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([read_end], [], [], 0.1)
                if ready:
                    part = os.read(read_end, 16)
                    if not part:
                        break  # Xvfb ended
                    number += part
        finally:
            os.close(read_end)
        if number.strip().isdigit():
            self.display = ":" + number.strip().decode()
            self.env["DISPLAY"] = self.display
            if poll(lambda: self.xvfb.poll() is not None or self.x("xprop", "-root", timeout=5).returncode == 0,
                    self.timeout) and self.xvfb.poll() is None:
                log.close()
                return True
        end(self.xvfb)
        log.seek(0)
        err = log.read()
        log.close()
        self.xvfb, self.display = None, None
        sys.stderr.write(f"harness: Xvfb did not come up, trying again: {err.decode(errors='replace')[-300:]}\n")
        return False

    def close(self):
        for prog in reversed(list(self.programs)):
            prog.close()
        self.programs = []
        end(self.wm)
        end(self.bus)
        end(self.xvfb)
        self.wm = self.bus = self.xvfb = self.probe = None
        if self.wm_config:
            os.unlink(self.wm_config)
            self.wm_config = None
        if self.wm_home:
            shutil.rmtree(self.wm_home, ignore_errors=True)
            self.wm_home = None

    def alive(self):
        return self.xvfb is not None and self.xvfb.poll() is None

    def kill_server(self):
        """Ends Xvfb at once (SIGKILL), as a crash of the X server would; the programs are left to be
        watched (their Program objects still work, but for what needs the server)."""
        if self.xvfb is not None:
            self.xvfb.kill()
            self.xvfb.wait(5)

    # -- X clients ----------------------------------------------------------

    def x(self, *args, timeout=10):
        """Runs an X client on this display; its completed process (status -1 when it timed out)."""
        try:
            return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=timeout,
                                  stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return subprocess.CompletedProcess(args, -1, "", f"{args[0]} timed out")

    def xdotool(self, *args):
        r = self.x("xdotool", *args, timeout=10)
        check(r.returncode == 0, f"xdotool {' '.join(args)} failed: {r.stderr.strip()}")
        return r.stdout

    def scroll(self, x, y, right=0, down=0):
        """Wheel notches with the pointer at root point (x, y): X's buttons 4 and 5 (up, down), 6 and 7
        (left, right), one click a notch."""
        self.xdotool("mousemove", str(x), str(y))
        for count, minus, plus in ((right, "6", "7"), (down, "4", "5")):
            if count:
                self.xdotool("click", "--repeat", str(abs(count)), "--delay", "30", plus if count > 0 else minus)

    def wm_running(self):
        """Whether a window manager manages the screen (owns its WM_S0 selection)."""
        return selection_owner(self.display, "WM_S0") != 0

    # -- windows ------------------------------------------------------------

    def windows(self, title=None):
        """Ids of the managed windows, in wmctrl's order; only those with this title when one is given."""
        ids = []
        for line in self.x("wmctrl", "-l").stdout.splitlines():
            parts = line.split(None, 3)
            if len(parts) >= 3 and (title is None or (len(parts) == 4 and parts[3] == title)):
                ids.append(int(parts[0], 16))
        return ids

    def info(self, wid):
        info = {}
        for line in self.x("xwininfo", "-id", str(wid)).stdout.splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        return info

    def windows_report(self, title):
        """Session.windows_report: the windows with this title the X server holds (made by a program,
        whether the window manager lists them or not) with their map state, and those it lists: a
        window made and shown but not listed is the window manager's or the harness's miss, none made
        the program's."""
        tree = self.x("xwininfo", "-root", "-tree").stdout
        made = [int(m[1], 16) for m in re.finditer(r'^\s*(0x[0-9a-f]+) "' + re.escape(title) + '"', tree, re.M)]
        held = ", ".join(f"{w:#x} ({self.info(w).get('Map State', 'gone')})" for w in made) or "none"
        listed = ", ".join(f"{w:#x}" for w in self.windows(title)) or "none"
        return f"; in the X server: {held}; listed by the window manager: {listed}"

    def viewable(self, wid):
        return self.info(wid).get("Map State") == "IsViewable"

    def geometry(self, wid):
        """(x, y, width, height) of a window's client area on the screen."""
        info = self.info(wid)
        try:
            return tuple(int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
        except (KeyError, ValueError):
            raise Failure(f"xwininfo knows no window {wid:#x}")

    def prop(self, wid, name):
        """xprop's text of one property of a window."""
        return self.x("xprop", "-id", str(wid), name).stdout

    def active_window(self):
        out = self.x("xdotool", "getactivewindow").stdout.strip()
        return int(out) if out.isdigit() else None

    def activate(self, wid, settle=0.5):
        """Gives a window the keyboard focus and waits until it has it, then settle seconds more.

        SDL passes a focus change on up to 200 ms late and the program resets
        its keys then, so keys meant as fresh presses wait for the settle time.
        """
        check(self.ask_until(lambda: self.active_window() == wid, lambda: self.focus(wid), 10),
              f"window {wid:#x} did not get the focus")
        if settle:
            time.sleep(settle)

    def ask_until(self, done, ask, timeout):
        """Calls ask(), and again each second, until done() returns something true or timeout seconds
        pass; returns done()'s last value. A window manager still busy with an earlier change can drop a
        request (Mutter gives a window mapped just before the focus in its own time). Nothing is asked
        where done() already holds: under Mutter, the toy's window activated again while active left
        the notice box that a key brought up just after without the focus."""
        deadline = time.monotonic() + timeout
        value = done()
        while not value and time.monotonic() < deadline:
            ask()
            value = poll(done, min(1, max(deadline - time.monotonic(), 0)))
        return value

    def key(self, *names):
        """Types keys (xdotool names, "alt+F4" for chords) into the window that has the focus."""
        self.xdotool("key", *names)

    def key_down(self, *names):
        self.xdotool("keydown", *names)

    def key_up(self, *names):
        self.xdotool("keyup", *names)

    def focus(self, wid):
        """Asks for the focus to go to a window, and returns at once."""
        self.xdotool("windowactivate", str(wid))

    def raw_key(self, keysym_name, press):
        """Presses (press=True) or releases the key that carries this keysym, exactly as it is.

        xdotool changes NumLock or Shift to reach a keysym; this sends the one
        key with the modifiers left as they are (KP_Right is the keypad's 6).
        """
        fake_key(self.display, keysym_name, press)

    def key_down_on_focus(self, wid, keysym_name, timeout=5):
        """Presses a key (raw, as raw_key) the moment the window has the input focus; for a press that
        must come right after a focus change. Returns the seconds from seeing the focus to the press."""
        return fake_key(self.display, keysym_name, True, focus_on=wid, timeout=timeout)

    def pointer_visible_at(self, x, y, settle=0.3):
        """Moves the pointer to (x, y) on the screen; whether the cursor shown there has a visible pixel."""
        self.xdotool("mousemove", str(x), str(y))
        time.sleep(settle)
        return cursor_visible(self.display)

    def num_lock(self):
        """True while NumLock is on."""
        return bool(modifier_state(self.display) & MOD2_MASK)

    def set_num_lock(self, on):
        if self.num_lock() != on:
            self.raw_key("Num_Lock", True)
            self.raw_key("Num_Lock", False)
        check(poll(lambda: self.num_lock() == on, 2), f"NumLock did not turn {'on' if on else 'off'}")

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle, as an Image."""
        check(self.display, "the X session is not open")
        return grab_rgb(self.display, x, y, w, h)

    def screenshot(self, path):
        """The whole screen as a PNG."""
        self.grab(0, 0, *self.size).save_png(path)

    def save_window(self, wid, path):
        """A window with its title bar (the window manager's frame) as a picture file."""
        r = self.x("import", "-frame", "-window", str(wid), path, timeout=20)
        check(r.returncode == 0, "import failed: " + r.stderr.strip())
