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
import subprocess
import time

from harness.bus_session import BusSession
from harness.outcomes import check, poll
from harness.processes import spawn
from harness.wayland import KEY_CODES

TOOLS = ("mutter", "dbus-daemon")

_DESKTOP = "org.gnome.Mutter.RemoteDesktop"


class MutterWayland(BusSession):
    """`mutter --wayland --headless` with a virtual monitor of `size`, on a session bus of its own.

    `.env` is the environment of the programs started here: WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
    DBUS_SESSION_BUS_ADDRESS, and no DISPLAY."""

    bus_name = _DESKTOP

    def __init__(self, size=(1280, 1024), timeout=15):
        super().__init__()
        self.size, self.timeout = tuple(size), timeout
        self.session = None

    def open(self):
        self.open_bus("twindial-mutter-")
        self.env["WAYLAND_DISPLAY"] = "twindial-mutter"
        w, h = self.size
        self.compositor = spawn(["mutter", "--wayland", "--headless", "--no-x11", f"--virtual-monitor={w}x{h}",
                                 "--wayland-display=" + self.env["WAYLAND_DISPLAY"]], env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        mutter = self.compositor
        check(poll(lambda: mutter.poll() is not None or self._owned(_DESKTOP), self.timeout) and
              mutter.poll() is None, f"Mutter did not start (status {mutter.poll()})")
        self.session = self._call("/org/gnome/Mutter/RemoteDesktop", _DESKTOP, "CreateSession")[0]
        self._call(self.session, _DESKTOP + ".Session", "Start")
        # Mutter makes the session's keyboard at its first key: a Shift now, so that the seat has a
        # keyboard before a program comes, and the program's first key is no key held at its start.
        self.key("shift")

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
