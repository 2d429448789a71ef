"""A plain coloured window over the whole screen, below every other (a
desktop window, as a desktop's own background is): what a window shows
through it, or where it stood, reads as that colour.

    with Backdrop(session, (0, 160, 160)):    # on the screen once entered
        ...

Run as a program it is that window, kept until it is ended:
backdrop.py RRGGBB.
"""
import ctypes
import os
import subprocess
import sys
import time

if __package__:
    from harness.outcomes import check, poll
    from harness.processes import end, spawn


class Backdrop:
    def __init__(self, session, colour):
        self.session, self.colour, self.proc = session, tuple(colour), None

    def __enter__(self):
        s = self.session
        self.proc = spawn([sys.executable, os.path.abspath(__file__), "%02x%02x%02x" % self.colour], env=s.env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        check(self.proc.stdout.readline().strip() == "mapped", f"no backdrop window (status {self.proc.poll()})")
        # Around the middle, where windows are placed (a window manager's panel may take an edge).
        w, h = s.size
        points = [(w // 4, h // 4), (w // 2, h // 2), (3 * w // 4, 3 * h // 4)]
        check(poll(lambda: all(s.grab(x, y, 1, 1).at(0, 0) == self.colour for x, y in points), s.timeout),
              "the backdrop window never showed")
        return self

    def __exit__(self, *exc):
        end(self.proc)


def _window(colour):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = ctypes.c_void_p, [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype, x11.XDefaultRootWindow.argtypes = ctypes.c_ulong, [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XInternAtom.restype, x11.XInternAtom.argtypes = ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p,
                                                                         ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        sys.exit("backdrop: cannot open the display")
    w, h = x11.XDisplayWidth(dpy, 0), x11.XDisplayHeight(dpy, 0)
    window = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), 0, 0, w, h, 0, 0, colour)
    x11.XStoreName(dpy, window, b"Backdrop")
    XA_ATOM, PROP_MODE_REPLACE = 4, 0
    desktop = (ctypes.c_long * 1)(x11.XInternAtom(dpy, b"_NET_WM_WINDOW_TYPE_DESKTOP", 0))
    x11.XChangeProperty(dpy, window, x11.XInternAtom(dpy, b"_NET_WM_WINDOW_TYPE", 0), XA_ATOM, 32,
                        PROP_MODE_REPLACE, desktop, 1)
    x11.XMapWindow(dpy, window)
    x11.XSync(dpy, 0)
    print("mapped", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    _window(int(sys.argv[1], 16))
