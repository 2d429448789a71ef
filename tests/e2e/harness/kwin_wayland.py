"""KDE's compositor on Wayland, on a virtual output of a fractional scale: a
private session bus, `kwin_wayland --virtual --scale S` and no X server;
the screen read through KWin's screenshot interface on that bus, windows
moved by KWin scripts.

    with KWinWayland(scale=1.5) as k:
        prog = k.launch(["build/twindial"], env={"WAYLAND_DEBUG": "client"})
        k.place(TOY.title, (200, 200))       # the client area's corner, in logical pixels
        img = k.grab()                         # the whole output, in device pixels

Debian's kwin_wayland carries a file capability (CAP_SYS_NICE), which a
process that may not take it (a container, a user namespace) cannot be
started with ("Operation not permitted"): a copy without it runs here. The
copy keeps the name kwin_wayland, without which KWin's Qt platform plugin
refuses to load. The screenshot interface asks no leave with
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1, and KWin offers its fake input to
a client no desktop entry names with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
"""
import os
import re
import shutil
import subprocess

from harness.bus_session import BusSession
from harness.images import Image
from harness.outcomes import check, poll
from harness.processes import spawn
from harness.wayland import Keyboard, KeysOfTheTestClient

TOOLS = ("kwin_wayland", "dbus-daemon")

_KWIN = "org.kde.KWin"
# QImage's formats the screenshot may come in: 32 bits a pixel, blue first in memory.
_QIMAGE_32_BIT = {4, 5, 6}  # RGB32, ARGB32, ARGB32_Premultiplied


class KWinWayland(KeysOfTheTestClient, BusSession):
    """kwin_wayland on a virtual output of `size` logical pixels at `scale`, on a session bus of its own;
    given the tests' client (tests/e2e/wayland/test_client.c), keys and touches through KWin's fake
    input.

    `.env` is the environment of the programs started here: WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
    DBUS_SESSION_BUS_ADDRESS, and no DISPLAY."""

    bus_name = _KWIN

    def __init__(self, scale=1.5, size=(1280, 960), key_client=None, timeout=30):
        super().__init__()
        self.scale, self.size, self.key_client, self.timeout = scale, tuple(size), key_client, timeout
        self.scripts = 0
        self.log = self.keyboard = None

    def open(self):
        self.open_bus("twindial-kwin-")
        self.env["WAYLAND_DISPLAY"] = "twindial-kwin"
        os.mkdir(os.path.join(self.runtime, "bin"))
        kwin = shutil.copy(shutil.which("kwin_wayland"), os.path.join(self.runtime, "bin", "kwin_wayland"))
        self.log = open(os.path.join(self.runtime, "kwin.log"), "w+b")
        w, h = self.size
        self.compositor = spawn([kwin, "--virtual", "--no-lockscreen", f"--scale={self.scale}", f"--width={w}",
                                 f"--height={h}", "--socket=" + self.env["WAYLAND_DISPLAY"]],
                                env=dict(self.env, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1",
                                         KWIN_WAYLAND_NO_PERMISSION_CHECKS="1"),
                                stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        kwin, socket = self.compositor, os.path.join(self.runtime, self.env["WAYLAND_DISPLAY"])
        # Ready once its socket is there and its scripting answers on the bus (the last it sets up).
        ready = poll(lambda: kwin.poll() is not None or (os.path.exists(socket) and self._owned(_KWIN) and
                                                         '<node name="Scripting"' in self._nodes("/")),
                     self.timeout)
        check(ready and kwin.poll() is None, f"KWin did not start (status {kwin.poll()}): {self.kwin_log()[-400:]}")
        if self.key_client:
            self.keyboard = Keyboard(self.key_client, self.env)

    def kwin_log(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def _nodes(self, path):
        return self._call(path, "org.freedesktop.DBus.Introspectable", "Introspect")[0]

    def close(self):
        if self.keyboard is not None:
            self.keyboard.close()
            self.keyboard = None
        super().close()
        if self.log is not None:
            self.log.close()
            self.log = None

    # -- windows ----------------------------------------------------------------

    def run_script(self, source):
        """Runs a KWin script (JavaScript) once."""
        self.scripts += 1
        path = os.path.join(self.runtime, f"script{self.scripts}.js")
        with open(path, "w") as f:
            f.write(source)
        number = self._call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                            ("(ss)", (path, f"twindial{self.scripts}")))[0]
        check(number >= 0, f"KWin did not load the script {path}")
        self._call(f"/{number}", "org.kde.kwin.Script", "run")

    def place(self, caption, at):
        """Moves the window titled `caption` so that its client area's corner is at `at` (logical
        pixels), if it is there."""
        x, y = at
        self.run_script(f"""
for (const w of workspace.clientList()) {{
    if (w.caption !== {caption!r}) continue;
    const frame = w.frameGeometry, client = w.bufferGeometry;  // a Wayland window's surface
    w.frameGeometry = {{x: {x} - (client.x - frame.x), y: {y} - (client.y - frame.y),
                        width: frame.width, height: frame.height}};
}}
""")

    def geometry(self, caption):
        """(frame, client) of the window titled `caption`, each (x, y, width, height) in logical pixels,
        as KWin has them; None while it has no such window."""
        mark = f"twindial-geometry-{self.scripts + 1}"
        self.run_script(f"""
for (const w of workspace.clientList()) {{
    if (w.caption !== {caption!r}) continue;
    const f = w.frameGeometry, c = w.bufferGeometry;  // a Wayland window's surface
    print({mark!r}, f.x, f.y, f.width, f.height, c.x, c.y, c.width, c.height);
}}
""")
        found = poll(lambda: re.search(re.escape(mark) + r"((?: -?[\d.]+){8})", self.kwin_log()), 5)
        if not found:
            return None
        numbers = [round(float(n)) for n in found[1].split()]
        return tuple(numbers[:4]), tuple(numbers[4:])

    def close_window(self, caption):
        """KWin asks the window titled `caption` to close, as its close button does."""
        self.run_script(f"""
for (const w of workspace.clientList())
    if (w.caption === {caption!r}) w.closeWindow();
""")

    def touch(self, points):
        """One finger put down at the first of `points` (logical pixels of the desktop), moved through
        the others and lifted."""
        (x, y), rest = points[0], points[1:]
        self.keyboard.line(f"touch down 1 {x:.3f} {y:.3f}")
        for x, y in rest:
            self.keyboard.line(f"touch move 1 {x:.3f} {y:.3f}")
        self.keyboard.line("touch up 1")

    # -- pixels -----------------------------------------------------------------

    def grab(self):
        """The whole workspace in device pixels, as an Image (KWin's CaptureWorkspace)."""
        from gi.repository import GLib

        read, write = os.pipe()
        try:
            options = {"native-resolution": GLib.Variant("b", True), "include-cursor": GLib.Variant("b", False)}
            results = self._call("/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
                                 ("(a{sv}h)", (options, 0)), fds=[write])[0]
            os.close(write)
            write = None
            chunks = []
            while chunk := os.read(read, 1 << 20):
                chunks.append(chunk)
        finally:
            os.close(read)
            if write is not None:
                os.close(write)
        data = b"".join(chunks)
        w, h, stride, form = (results.get(k) for k in ("width", "height", "stride", "format"))
        check(form in _QIMAGE_32_BIT, f"a screenshot in QImage format {form}: {results}")
        check(len(data) >= stride * h, f"{len(data)} bytes of a {w}x{h} screenshot of stride {stride}")
        rgb = bytearray(w * h * 3)
        for row in range(h):
            line = data[row * stride:row * stride + w * 4]
            out = memoryview(rgb)[row * w * 3:(row + 1) * w * 3]
            out[0::3], out[1::3], out[2::3] = line[2::4], line[1::4], line[0::4]
        return Image(w, h, rgb)
