"""The few Xlib calls the harness makes itself, through ctypes: the screen's
pixels (XGetImage), the pointer's cursor (XFixes), the modifiers, keys
sent exactly as they are (XTest), and a small window of one colour.

Each call opens a short-lived connection of its own to the display.
"""
import ctypes
import time

from harness.images import Image
from harness.outcomes import check


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class _Xlib:
    """The few Xlib calls the harness makes itself (pixels, the pointer's cursor)."""
    _lib = None

    @classmethod
    def get(cls):
        if cls._lib is None:
            x11 = ctypes.CDLL("libX11.so.6")
            x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = ctypes.c_void_p, [ctypes.c_char_p]
            x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
            x11.XDefaultRootWindow.restype, x11.XDefaultRootWindow.argtypes = ctypes.c_ulong, [ctypes.c_void_p]
            x11.XGetImage.restype = ctypes.POINTER(_XImage)
            x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
            x11.XFree.argtypes = [ctypes.c_void_p]
            x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            x11.XSetErrorHandler.restype = ctypes.c_void_p
            x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
            # A bad request (say, a rectangle off the screen) must fail the grab, not end the process.
            cls._errors = []
            cls._handler = _ERROR_HANDLER(lambda dpy, ev: cls._errors.append(1) or 0)
            x11.XSetErrorHandler(cls._handler)
            x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
            x11.XStringToKeysym.restype, x11.XStringToKeysym.argtypes = ctypes.c_ulong, [ctypes.c_char_p]
            x11.XKeysymToKeycode.restype = ctypes.c_ubyte
            x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
            x11.XInternAtom.restype, x11.XInternAtom.argtypes = ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p,
                                                                                 ctypes.c_int]
            x11.XGetSelectionOwner.restype = ctypes.c_ulong
            x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            x11.XCreateWindow.restype = ctypes.c_ulong
            x11.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                          ctypes.c_ulong, ctypes.c_void_p]
            for name in ("XMapRaised", "XRaiseWindow", "XClearWindow"):
                getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            x11.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
            x11.XSetCloseDownMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
            cls._lib = x11
        return cls._lib

    _tst = _fixes = None

    @classmethod
    def xfixes(cls):
        if cls._fixes is None:
            cls._fixes = ctypes.CDLL("libXfixes.so.3")
            cls._fixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
            cls._fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        return cls._fixes

    @classmethod
    def xtst(cls):
        if cls._tst is None:
            cls._tst = ctypes.CDLL("libXtst.so.6")
            cls._tst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        return cls._tst


class _Connection:
    """One short-lived connection to the X server (a connection kept open would end this process, through
    Xlib's I/O error handler, when a test ends the server)."""

    def __init__(self, display):
        self.x11 = _Xlib.get()
        self.dpy = self.x11.XOpenDisplay(display.encode())
        check(self.dpy, f"cannot open display {display}")

    def __enter__(self):
        return self.x11, self.dpy

    def __exit__(self, *exc):
        self.x11.XCloseDisplay(self.dpy)


def grab_rgb(display, x, y, w, h):
    """The screen's pixels in a rectangle, as an Image (one short-lived connection per grab)."""
    with _Connection(display) as (x11, dpy):
        _Xlib._errors.clear()
        ZPIXMAP, ALL_PLANES = 2, 0xFFFFFFFF
        ximage = x11.XGetImage(dpy, x11.XDefaultRootWindow(dpy), x, y, w, h, ALL_PLANES, ZPIXMAP)
        x11.XSync(dpy, 0)
        check(ximage and not _Xlib._errors, f"cannot read {w}x{h}+{x}+{y} of the screen")
        img = ximage.contents
        try:
            check(img.bits_per_pixel == 32 and img.byte_order == 0,
                  f"unexpected screen format: {img.bits_per_pixel} bits, byte order {img.byte_order}")
            raw = ctypes.string_at(img.data, img.bytes_per_line * h)
            if img.bytes_per_line != w * 4:
                raw = b"".join(raw[r * img.bytes_per_line:r * img.bytes_per_line + w * 4] for r in range(h))
            rgb = bytearray(w * h * 3)
            # Little-endian 32-bit pixels of a 24-bit visual: blue, green, red, pad.
            rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]
        finally:
            x11.XFree(img.data)
            x11.XFree(ximage)
        return Image(w, h, rgb)


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def cursor_visible(display):
    """True when the pointer's cursor has any pixel that is not fully transparent (XFixes)."""
    with _Connection(display) as (x11, dpy):
        xfixes = _Xlib.xfixes()
        image = xfixes.XFixesGetCursorImage(dpy)
        check(image, "XFixes gave no cursor image")
        try:
            cursor = image.contents
            return any(cursor.pixels[i] >> 24 for i in range(cursor.width * cursor.height))
        finally:
            x11.XFree(image)


def selection_owner(display, name):
    """The window that owns the selection of this name (0: none), such as a compositing manager's _NET_WM_CM_S0."""
    with _Connection(display) as (x11, dpy):
        return x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, name.encode(), 0))


class _SyncValue(ctypes.Structure):
    _fields_ = [("hi", ctypes.c_int), ("lo", ctypes.c_uint)]


def sync_counter(display, counter):
    """The value of an X SYNC counter (libXext), such as a window's frame counter."""
    with _Connection(display) as (x11, dpy):
        xext = ctypes.CDLL("libXext.so.6")
        event_base, error_base, major, minor = (ctypes.c_int() for _ in range(4))
        check(xext.XSyncQueryExtension(ctypes.c_void_p(dpy), ctypes.byref(event_base), ctypes.byref(error_base)) and
              xext.XSyncInitialize(ctypes.c_void_p(dpy), ctypes.byref(major), ctypes.byref(minor)),
              "the X server has no SYNC extension")
        value = _SyncValue()
        check(xext.XSyncQueryCounter(ctypes.c_void_p(dpy), ctypes.c_ulong(counter), ctypes.byref(value)),
              f"no counter {counter:#x}")
        return (value.hi << 32) | value.lo


class _SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


def _pixel(rgb):
    return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]  # a 24-bit TrueColor visual's


def colour_window(display, x, y, size, rgb):
    """Shows a window of size x size pixels at root point (x, y), filled with colour rgb, on top of the
    others and out of the window manager's hands (override-redirect); it outlives this connection, until
    the server ends. Its id."""
    with _Connection(display) as (x11, dpy):
        attributes = _SetWindowAttributes(background_pixel=_pixel(rgb), override_redirect=1)
        CW_BACK_PIXEL, CW_OVERRIDE_REDIRECT, INPUT_OUTPUT, RETAIN_PERMANENT = 1 << 1, 1 << 9, 1, 1
        wid = x11.XCreateWindow(dpy, x11.XDefaultRootWindow(dpy), x, y, size, size, 0, 0, INPUT_OUTPUT, None,
                                CW_BACK_PIXEL | CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
        x11.XMapRaised(dpy, wid)
        x11.XSetCloseDownMode(dpy, RETAIN_PERMANENT)
        x11.XSync(dpy, 0)
        return wid


def recolour_window(display, wid, rgb):
    """Fills a window of colour_window's with another colour, and raises it over the others again."""
    with _Connection(display) as (x11, dpy):
        x11.XSetWindowBackground(dpy, wid, _pixel(rgb))
        x11.XClearWindow(dpy, wid)
        x11.XRaiseWindow(dpy, wid)
        x11.XSync(dpy, 0)


MOD2_MASK = 0x10  # the modifier NumLock sets in the usual keymap


def modifier_state(display):
    with _Connection(display) as (x11, dpy):
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy, mask = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint()
        x11.XQueryPointer(dpy, x11.XDefaultRootWindow(dpy), ctypes.byref(root), ctypes.byref(child),
                          ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return mask.value


def _keycode(x11, dpy, keysym_name):
    sym = x11.XStringToKeysym(keysym_name.encode())
    check(sym, f"no keysym {keysym_name}")
    code = x11.XKeysymToKeycode(dpy, sym)
    check(code, f"no key carries {keysym_name}")
    return code


def fake_key(display, keysym_name, press, focus_on=None, timeout=5):
    """Presses or releases the key that carries this keysym, with no modifier changed (XTest).

    With focus_on, first waits without sleeping until that window has the
    input focus, so the key follows the focus change within a millisecond;
    returns the seconds between seeing the focus there and sending the key.
    """
    with _Connection(display) as (x11, dpy):
        code = _keycode(x11, dpy, keysym_name)
        seen = time.monotonic()
        if focus_on is not None:
            focus, revert = ctypes.c_ulong(), ctypes.c_int()
            deadline = seen + timeout
            while True:
                x11.XGetInputFocus(dpy, ctypes.byref(focus), ctypes.byref(revert))
                seen = time.monotonic()
                if focus.value == focus_on:
                    break
                check(seen < deadline, f"window {focus_on:#x} did not get the input focus within {timeout} s")
        check(_Xlib.xtst().XTestFakeKeyEvent(dpy, code, bool(press), 0), "XTest refused the key")
        x11.XSync(dpy, 0)
        return time.monotonic() - seen


class _ShmSegment(ctypes.Structure):
    _fields_ = [("shmseg", ctypes.c_ulong), ("shmid", ctypes.c_int), ("shmaddr", ctypes.c_void_p),
                ("readOnly", ctypes.c_int)]


class ShmGrabber:
    """Grabs one rectangle of the screen again and again, a few milliseconds each (MIT-SHM: the pixels
    come through shared memory, not the connection), as raw 32-bit pixels (blue, green, red, pad).

        with ShmGrabber(":5", (x, y, w, h)) as g:
            raw = g.grab()      # bytes, w * h * 4

    Its connection stays open while it is used: not across the end of the X server."""

    def __init__(self, display, box):
        self.display, self.box = display, tuple(box)
        self.dpy = self.image = self.address = None

    def __enter__(self):
        x11 = _Xlib.get()
        xext = ctypes.CDLL("libXext.so.6")
        libc = ctypes.CDLL(None, use_errno=True)
        x11.XDefaultVisual.restype, x11.XDefaultVisual.argtypes = ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_int]
        x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        xext.XShmQueryExtension.argtypes = [ctypes.c_void_p]
        xext.XShmCreateImage.restype = ctypes.POINTER(_XImage)
        xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        xext.XShmAttach.argtypes = xext.XShmDetach.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XImage), ctypes.c_int,
                                      ctypes.c_int, ctypes.c_ulong]
        libc.shmat.restype, libc.shmat.argtypes = ctypes.c_void_p, [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        libc.shmdt.argtypes = [ctypes.c_void_p]
        libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        self.x11, self.xext, self.libc = x11, xext, libc
        self.dpy = x11.XOpenDisplay(self.display.encode())
        check(self.dpy, f"cannot open display {self.display}")
        try:
            check(xext.XShmQueryExtension(self.dpy), "the X server has no MIT-SHM")
            _, _, w, h = self.box
            self.segment = _ShmSegment()
            self.image = xext.XShmCreateImage(self.dpy, x11.XDefaultVisual(self.dpy, x11.XDefaultScreen(self.dpy)),
                                              24, 2, None, ctypes.byref(self.segment), w, h)  # ZPixmap
            check(self.image and self.image.contents.bits_per_pixel == 32 and self.image.contents.byte_order == 0,
                  "no 32-bit little-endian shared image")
            self.size = self.image.contents.bytes_per_line * h
            IPC_PRIVATE, IPC_CREAT, IPC_RMID = 0, 0o1000, 0
            self.segment.shmid = libc.shmget(IPC_PRIVATE, self.size, IPC_CREAT | 0o600)
            check(self.segment.shmid >= 0, "no shared memory segment")
            self.address = libc.shmat(self.segment.shmid, None, 0)
            # Gone once both sides have let go of it, whatever happens to this process.
            libc.shmctl(self.segment.shmid, IPC_RMID, None)
            check(self.address not in (None, ctypes.c_void_p(-1).value), "cannot map the shared memory")
            self.segment.shmaddr = self.address
            self.image.contents.data = ctypes.cast(self.address, ctypes.POINTER(ctypes.c_ubyte))
            check(xext.XShmAttach(self.dpy, ctypes.byref(self.segment)), "the X server did not take the segment")
            self.root = x11.XDefaultRootWindow(self.dpy)
            x11.XSync(self.dpy, 0)
        except BaseException:
            self.__exit__()
            raise
        return self

    def grab(self):
        x, y, w, h = self.box
        check(self.xext.XShmGetImage(self.dpy, self.root, self.image, x, y, 0xFFFFFFFF),
              f"cannot read {w}x{h}+{x}+{y} of the screen")
        raw = ctypes.string_at(self.address, self.size)
        if self.image.contents.bytes_per_line != w * 4:
            line = self.image.contents.bytes_per_line
            raw = b"".join(raw[r * line:r * line + w * 4] for r in range(h))
        return raw

    def __exit__(self, *exc):
        if self.dpy:
            if self.image:
                self.xext.XShmDetach(self.dpy, ctypes.byref(self.segment))
                self.x11.XSync(self.dpy, 0)
                self.image.contents.data = None
                self.x11.XFree(self.image)
            self.x11.XCloseDisplay(self.dpy)
        if self.address:
            self.libc.shmdt(self.address)
        self.dpy = self.image = self.address = None
