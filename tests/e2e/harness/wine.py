"""The Windows build under Wine: a fresh Wine prefix of a test's own, and the
drawing back ends a run can force by turning DLLs off in it.

    with WinePrefix(audio=False) as prefix:
        x.start([prefix.wine, "twindial.exe"], env=prefix.dlls_off(BACK_ENDS[2].off))
"""
import collections
import os
import shutil
import subprocess
import tempfile

from harness.outcomes import Failure, check
from harness.processes import Opened, end, forget, spawn

# The drawing back ends, each forced by turning off (WINEDLLOVERRIDES) the DLLs of those before it:
# the DLLs off, which the program must try in this order and fail to load; the DLL it then draws
# through; Wine's debug channel that traces the drawing calls; the traced calls that make the device
# or surfaces, and how many of each (made once, for the window); the traced call of one present. A
# call is named by the start of the line its channel writes on entry.
BackEnd = collections.namedtuple("BackEnd", "name off dll channel made present")
BACK_ENDS = [
    BackEnd("Direct3D 9", (), "d3d9", "+d3d9", {"d3d9_CreateDevice iface": 1}, "d3d9_device_Present iface"),
    BackEnd("DirectDraw 7", ("d3d9",), "ddraw", "+ddraw",
            {"DirectDrawCreateEx driver_guid": 1, "ddraw7_CreateSurface iface": 2}, "ddraw_surface7_Blt iface"),
    BackEnd("OpenGL", ("d3d9", "ddraw"), "opengl32", "+opengl", {"wglCreateContext": 1}, "glFlush"),
    # GDI's one call is an export: Wine's relay channel traces it (WinePrefix.relay_only).
    BackEnd("GDI", ("d3d9", "ddraw", "opengl32"), None, "+relay", {}, "gdi32.SetDIBitsToDevice"),
]


class WinePrefix(Opened):
    """A fresh 64-bit Wine prefix in a folder of its own, removed on close.

    audio=False sets the prefix's audio driver to none, so a program finds no
    sound device; audio=True leaves Wine's default (pulse, through
    PULSE_SERVER). The prefix also turns off Wine's Direct3D command thread:
    on Mesa's software OpenGL it busy-waits between presents and takes a whole
    core, which starves the program's own thread on a small machine. That is
    Wine's setting; the program is the same either way.

    `.env` holds WINEPREFIX, WINEARCH, WINELOADER and WINEDLLOVERRIDES for the
    programs run in it; `.wine` is the loader to run them with. home: a Unix
    HOME for the prefix and its programs, which Wine links the Windows user's
    folders (Desktop, Documents, Pictures...) into; the runner's own when None.
    """

    def __init__(self, audio=False, timeout=300, home=None):
        self.audio, self.timeout, self.home = audio, timeout, home
        # Debian's wine wrapper only adds a note about the missing 32-bit half.
        self.wine = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else shutil.which("wine")
        self.folder = None
        self.env = {}

    def _run(self, *argv, timeout=120):
        env = dict(os.environ, **self.env, DISPLAY="", WINEDEBUG="-all")
        env.pop("WAYLAND_DISPLAY", None)
        proc = spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            end(proc)
            raise Failure(f"{' '.join(argv)} took longer than {timeout} s")
        finally:
            forget(proc)
        if proc.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed with status {proc.returncode}: "
                          + out.decode(errors="replace")[-1500:])
        return out.decode(errors="replace")

    def run(self, *argv, timeout=120):
        """Runs a program of the prefix (`wine ARGV...`, no display) to its end; its output. A status
        other than 0 fails."""
        return self._run(self.wine, *argv, timeout=timeout)

    def open(self):
        check(self.wine, "Wine is not installed")
        self.folder = tempfile.mkdtemp(prefix="twindial-wine-")
        # No Mono or Gecko installers: the program needs neither.
        self.env = {"WINEPREFIX": os.path.join(self.folder, "prefix"), "WINEARCH": "win64",
                    "WINELOADER": self.wine, "WINEDLLOVERRIDES": "mscoree,mshtml="}
        if self.home:
            self.env["HOME"] = self.home
        self._run(self.wine, "wineboot", "-i", timeout=self.timeout)
        if not self.audio:
            self._run(self.wine, "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "", "/f")
        self._run(self.wine, "reg", "add", r"HKCU\Software\Wine\Direct3D", "/v", "csmt", "/t", "REG_DWORD",
                  "/d", "0", "/f")
        self.wineserver("-w")

    def dlls_off(self, dlls):
        """This prefix's environment with these DLLs turned off: the program finds them missing."""
        env = dict(self.env)
        if dlls:
            env["WINEDLLOVERRIDES"] += ";" + ",".join(dlls) + "="
        return env

    def relay_only(self, *functions):
        """Wine's relay channel (WINEDEBUG=+relay) traces only these exported functions ("gdi32.X")."""
        self._run(self.wine, "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/d",
                  ";".join(functions), "/f")
        self.wineserver("-w")

    def set_logpixels(self, dpi):
        """The prefix's desktop scale, as Windows' display settings set it: dpi / 96."""
        self._run(self.wine, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                  "/d", str(dpi), "/f")
        self.wineserver("-w")

    def wineserver(self, *args):
        server = shutil.which("wineserver") or os.path.join(os.path.dirname(self.wine), "wineserver")
        self._run(server, *args)

    def version(self):
        r = subprocess.run([self.wine, "--version"], capture_output=True, text=True, timeout=30)
        return r.stdout.strip()

    def close(self):
        if self.folder:
            try:
                self.wineserver("-k")
            except Failure:
                pass
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None
