"""GNOME's compositor on Wayland, headless: a private session bus, Mutter
with one virtual monitor and no X server, and keys through Mutter's
remote-desktop interface on that bus.

    with MutterWayland() as m:
        prog = m.launch(["build/twindial"], env={"WAYLAND_DEBUG": "client"})
        m.hold("Right", 1.0)

Mutter offers no screenshot of its own (that is GNOME Shell's) and its
screen cast needs PipeWire: what a program shows here is read from its
protocol log (WAYLAND_DEBUG) and its own files. The keys go through one
remote-desktop session, which Mutter ends when the bus connection that made
it goes: this process holds that connection (Debian's python3-gi), and the
session, from the start.
"""
import os
import shutil
import subprocess
import tempfile
import time

from harness.outcomes import check, poll
from harness.processes import end, spawn
from harness.session import Session
from harness.wayland import KEY_CODES

TOOLS = ("mutter", "dbus-daemon")

_DESKTOP = "org.gnome.Mutter.RemoteDesktop"


class MutterWayland(Session):
    """`mutter --wayland --headless` with a virtual monitor of `size`, on a session bus of its own.

    `.env` is the environment of the programs started here: WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
    DBUS_SESSION_BUS_ADDRESS, and no DISPLAY."""

    def __init__(self, size=(1280, 1024), timeout=15):
        self.size, self.timeout = tuple(size), timeout
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.programs = []
        self.runtime = self.bus = self.mutter = self.connection = self.session = None

    def open(self):
        from gi.repository import Gio  # Debian's python3-gi

        self.runtime = tempfile.mkdtemp(prefix="twindial-mutter-")
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.bus = spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
        check(address, "the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env["WAYLAND_DISPLAY"] = "twindial-mutter"
        w, h = self.size
        self.mutter = spawn(["mutter", "--wayland", "--headless", "--no-x11", f"--virtual-monitor={w}x{h}",
                             "--wayland-display=" + self.env["WAYLAND_DISPLAY"]], env=self.env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        check(poll(lambda: self.mutter.poll() is not None or self._owned(_DESKTOP), self.timeout) and
              self.mutter.poll() is None, f"Mutter did not start (status {self.mutter.poll()})")
        self.session = self._call("/org/gnome/Mutter/RemoteDesktop", _DESKTOP, "CreateSession")[0]
        self._call(self.session, _DESKTOP + ".Session", "Start")
        # Mutter makes the session's keyboard at its first key: a Shift now, so that the seat has a
        # keyboard before a program comes, and the program's first key is no key held at its start.
        self.key("shift")

    def _owned(self, name):
        return self._call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", ("(s)", (name,)),
                          dest="org.freedesktop.DBus")[0]

    def _call(self, path, interface, method, args=None, dest=_DESKTOP):
        from gi.repository import Gio, GLib

        parameters = GLib.Variant(*args) if args else None
        return self.connection.call_sync(dest, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE,
                                         5000, None).unpack()

    def close(self):
        for prog in reversed(list(self.programs)):
            prog.close()
        self.programs = []
        if self.connection is not None:
            self.connection.close_sync(None)
            self.connection = None
        end(self.mutter)
        end(self.bus)
        self.mutter = self.bus = None
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None

    # -- keys -----------------------------------------------------------------

    def _key(self, name, down):
        check(name in KEY_CODES, f"no key code for {name}")
        self._call(self.session, _DESKTOP + ".Session", "NotifyKeyboardKeycode", ("(ub)", (KEY_CODES[name], down)))

    def key_down(self, *names):
        for name in names:
            self._key(name, True)

    def key_up(self, *names):
        for name in reversed(names):
            self._key(name, False)

    def key(self, *chords):
        """Types keys ("alt+F4" for a chord)."""
        for chord in chords:
            names = chord.split("+")
            self.key_down(*names)
            time.sleep(0.02)
            self.key_up(*names)
