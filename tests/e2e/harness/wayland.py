"""The Wayland session of the end-to-end tests: a private headless sway with no X server.

    with WaylandSession(key_client="build/tests/wayland_test_client") as s:
        prog = s.start(["build/twindial"])    # a harness.program.Program, as in an XSession
        prog.hold("Right", 1.0)
        img = prog.settled()

A WaylandSession answers the same calls as harness.x11's XSession, so the
cases in harness.cases run on it unchanged where the checks are the same; what
differs is here: the session (sway, headless, software rendering), the keys
(one virtual keyboard of the tests' own client, held for the whole session)
and the pictures (grim). Windows are sway's container ids; their places and
the focus come from sway's IPC.

sway refuses to run as root: under root it runs as `nobody`, in a runtime
folder of its own that only it may enter; the programs under test, run as
the caller, reach its socket by its full path.
"""
import json
import os
import pwd
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time

from harness.images import Image
from harness.outcomes import Failure, check, poll
from harness.processes import end, spawn
from harness.session import Session

TOOLS = ("sway", "grim")

# Linux input key codes of the xdotool key names the suites use.
KEY_CODES = {
    "Escape": 1, "BackSpace": 14, "Tab": 15, "Return": 28, "ctrl": 29, "shift": 42, "alt": 56, "space": 57,
    "F4": 62, "Num_Lock": 69, "KP_Right": 77, "Up": 103, "Left": 105, "Right": 106, "Down": 108,
}

_IPC_MAGIC = b"i3-ipc"
_RUN_COMMAND, _GET_TREE, _GET_OUTPUTS = 0, 4, 3

CONFIG = """xwayland {xwayland}
output HEADLESS-1 resolution {w}x{h} position 0 0
focus_follows_mouse no
default_border normal
default_floating_border normal
"""


def client_area(view):
    """(x, y, width, height) of a window's client area, from its node in sway's tree."""
    r, w = view["rect"], view["window_rect"]
    return r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"]


class Keyboard:
    """The tests' one virtual keyboard and pointer (KWin's fake input on KWin): a client that presses
    and releases keys, moves the pointer and scrolls (on KWin: touches) on request."""

    def __init__(self, client, env, timeout=10):
        self.timeout = timeout
        self.proc = spawn([client, "keys"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
        check(self._answer() == "ready", "the key sender did not start: " + self._stderr())

    def _stderr(self):
        if self.proc.poll() is None:
            return ""
        return self.proc.stderr.read().decode(errors="replace").strip()

    def _answer(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], self.timeout)
        return self.proc.stdout.readline().decode().strip() if ready else ""

    def send(self, verb, name):
        check(name in KEY_CODES, f"no key code for {name}")
        self.line(f"{verb} {KEY_CODES[name]}")

    def line(self, text):
        """One request to the client (see test_client.c); returns once the compositor handled it."""
        self.proc.stdin.write(f"{text}\n".encode())
        self.proc.stdin.flush()
        check(self._answer() == "ok", f"the test client did not do '{text}': " + self._stderr())

    def close(self):
        end(self.proc)


class KeysOfTheTestClient:
    """The keys of a session whose `.keyboard` is the tests' client (Keyboard)."""

    def key(self, *names):
        """Types keys ("alt+F4" for chords) into the window that has the focus."""
        for chord in names:
            parts = chord.split("+")
            for part in parts:
                self.keyboard.send("press", part)
            for part in reversed(parts):
                self.keyboard.send("release", part)

    def key_down(self, *names):
        for name in names:
            self.keyboard.send("press", name)

    def key_up(self, *names):
        for name in names:
            self.keyboard.send("release", name)


class WaylandSession(KeysOfTheTestClient, Session):
    """A private headless sway (no XWayland) and the tests' virtual keyboard.

    size: the output, (width, height). key_client: the tests' client
    (tests/e2e/wayland/test_client.c). config: more lines of sway's
    configuration. xwayland: start XWayland too (for measuring; the tests
    run without), its display then in `.x_display`. `.env` is the
    environment of the programs started here: WAYLAND_DISPLAY (a full path),
    XDG_RUNTIME_DIR and SWAYSOCK, and no DISPLAY.
    """

    def __init__(self, key_client, size=(1280, 1024), config="", xwayland=False, timeout=15):
        self.key_client, self.size, self.extra_config, self.timeout = key_client, tuple(size), config, timeout
        self.xwayland, self.x_display = xwayland, None
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XAUTHORITY"):
            self.env.pop(name, None)
        self.programs = []
        self.sway = self.keyboard = None
        self.runtime = self.own_runtime = None

    # -- life ---------------------------------------------------------------

    def open(self):
        self.runtime = tempfile.mkdtemp(prefix="twindial-sway-")
        self.own_runtime = tempfile.mkdtemp(prefix="twindial-wl-client-")
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write(CONFIG.format(w=self.size[0], h=self.size[1], xwayland="force" if self.xwayland else "disable")
                    + self.extra_config)
            if self.xwayland:  # sway tells its children the display
                f.write(f"exec printenv DISPLAY > {self.runtime}/display\n")
        os.chmod(config, 0o644)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "HOME": self.runtime, "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1"}
        argv = ["sway", "-c", config]
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.runtime, nobody.pw_uid, nobody.pw_gid)
            argv = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
                    "--pdeathsig", "TERM"] + argv
        self._log = tempfile.TemporaryFile()
        self.sway = spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log)

        def sockets():
            names = os.listdir(self.runtime)
            wl = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return (wl[0], ipc[0]) if wl and ipc else None
        found = poll(lambda: self.sway.poll() is not None or sockets(), self.timeout)
        if self.sway.poll() is not None or not found:
            self._log.seek(0)
            raise Failure("sway did not start: " + self._log.read().decode(errors="replace")[-800:])
        wl_name, ipc_name = sockets()
        self.env.update(WAYLAND_DISPLAY=os.path.join(self.runtime, wl_name), XDG_RUNTIME_DIR=self.own_runtime,
                        SWAYSOCK=os.path.join(self.runtime, ipc_name))
        check(poll(lambda: self._ipc_ready(), self.timeout), "sway's IPC does not answer")
        self.keyboard = Keyboard(self.key_client, self.env)
        if self.xwayland:
            told = os.path.join(self.runtime, "display")
            check(poll(lambda: os.path.exists(told) and open(told).read().strip(), self.timeout), "no XWayland")
            self.x_display = open(told).read().strip()
            if os.getuid() == 0:  # XWayland lets in only sway's user: let the programs in too
                nobody = pwd.getpwnam("nobody")
                r = subprocess.run(["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                                    "--clear-groups", "xhost", "+si:localuser:root"],
                                   env=dict(self.env, DISPLAY=self.x_display), capture_output=True, timeout=10)
                check(r.returncode == 0, "xhost failed: " + r.stderr.decode(errors="replace"))

    def _ipc_ready(self):
        try:
            return bool(self.outputs())
        except OSError:
            return False

    def close(self):
        for prog in reversed(list(self.programs)):
            prog.close()
        self.programs = []
        if self.keyboard:
            self.keyboard.close()
        end(self.sway)
        self.sway = self.keyboard = None
        for folder in (self.runtime, self.own_runtime):
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
        self.runtime = self.own_runtime = None

    def alive(self):
        return self.sway is not None and self.sway.poll() is None

    # -- sway's IPC -----------------------------------------------------------

    def ipc(self, kind, payload=""):
        """One message to sway's IPC socket; its answer, parsed."""
        body = payload.encode()
        if self.sway is not None and self.sway.poll() is not None:
            raise Failure(f"sway ended with status {self.sway.poll()}")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(self.env["SWAYSOCK"])
            s.sendall(_IPC_MAGIC + struct.pack("<II", len(body), kind) + body)

            def read(n):
                data = b""
                while len(data) < n:
                    part = s.recv(n - len(data))
                    if not part:
                        raise OSError("sway closed its IPC socket")
                    data += part
                return data
            length, _ = struct.unpack("<II", read(14)[len(_IPC_MAGIC):])
            return json.loads(read(length))

    def command(self, text):
        """A sway command (as swaymsg would send it); a Failure when sway refuses it."""
        answers = self.ipc(_RUN_COMMAND, text)
        check(all(a.get("success") for a in answers), f"sway refused {text!r}: {answers}")

    def outputs(self):
        return self.ipc(_GET_OUTPUTS)

    def views(self):
        """Every window sway shows (a node with a client behind it), in the tree's order."""
        found = []

        def walk(node):
            if node.get("pid") is not None:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.ipc(_GET_TREE))
        return found

    def view(self, wid):
        for v in self.views():
            if v["id"] == wid:
                return v
        raise Failure(f"sway shows no window {wid}")

    # -- windows ------------------------------------------------------------

    def windows(self, title=None):
        return [v["id"] for v in self.views() if title is None or v.get("name") == title]

    def viewable(self, wid, settle=0.1):
        """Shown, and in its place: sway moves a window once more right after showing it (its title bar)."""
        def place():
            views = [v for v in self.views() if v["id"] == wid and v.get("visible")]
            return client_area(views[0]) if views else None
        first = place()
        time.sleep(settle)
        return first is not None and place() == first

    def geometry(self, wid):
        """(x, y, width, height) of a window's client area on the output, in the output's logical pixels."""
        return client_area(self.view(wid))

    def frame(self, wid):
        """(x, y, width, height) of a window with sway's title bar and border."""
        v = self.view(wid)
        r, deco = v["rect"], v["deco_rect"]
        return r["x"], r["y"] - deco["height"], r["width"], r["height"] + deco["height"]

    def active_window(self):
        focused = [v["id"] for v in self.views() if v.get("focused")]
        return focused[0] if focused else None

    def focus(self, wid):
        self.command(f"[con_id={wid}] focus")

    def activate(self, wid, settle=0.5):
        """Gives a window the keyboard focus and waits until it has it, then settle seconds more."""
        self.focus(wid)
        check(poll(lambda: self.active_window() == wid, 5), f"window {wid} did not get the focus")
        if settle:
            time.sleep(settle)

    def close_window(self, wid):
        """The compositor asks the window to close (what `swaymsg kill` does)."""
        self.command(f"[con_id={wid}] kill")

    # -- keys -----------------------------------------------------------------

    def scroll(self, x, y, right=0, down=0):
        """Wheel notches with the tests' virtual pointer at output point (x, y), one frame a notch."""
        self.keyboard.line(f"move {x} {y} {self.size[0]} {self.size[1]}")
        for axis, notches in ((1, right), (0, down)):
            if notches:
                self.keyboard.line(f"scroll {axis} {notches}")

    def raw_key(self, name, press):
        self.keyboard.send("press" if press else "release", name)

    def key_down_on_focus(self, wid, name, timeout=5):
        """Presses a key the moment sway says the window has the focus; the seconds in between."""
        deadline = time.monotonic() + timeout
        while True:
            focused = self.active_window() == wid
            seen = time.monotonic()
            if focused:
                break
            check(seen < deadline, f"window {wid} did not get the focus within {timeout} s")
        self.raw_key(name, True)
        return time.monotonic() - seen

    # -- pixels -----------------------------------------------------------------

    def grim(self, *args, timeout=20):
        r = subprocess.run(["grim", *args], env=self.env, capture_output=True, timeout=timeout,
                           stdin=subprocess.DEVNULL)
        check(r.returncode == 0, "grim failed: " + r.stderr.decode(errors="replace").strip())
        return r.stdout

    def grab(self, x, y, w, h, scale=1):
        """The output's pixels in a rectangle of logical pixels, read at `scale` device pixels each."""
        return Image.from_ppm(self.grim("-s", str(scale), "-t", "ppm", "-g", f"{x},{y} {w}x{h}", "-"))

    def screenshot(self, path):
        self.grim(path)

    def save_window(self, wid, path):
        """A window with sway's title bar as a PNG."""
        x, y, w, h = self.frame(wid)
        self.grim("-g", f"{x},{y} {w}x{h}", path)
