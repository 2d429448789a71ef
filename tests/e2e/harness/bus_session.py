"""A desktop session whose compositor is driven over a session bus of its
own (Mutter's remote desktop, KWin's screenshots and scripts): the bus, a
runtime folder, one connection to the bus (Debian's python3-gi), calls on
it with or without file descriptors, and the ending of them all.
"""
import os
import shutil
import subprocess
import tempfile

from harness.outcomes import check
from harness.processes import end, spawn
from harness.session import Session


class BusSession(Session):
    """A subclass names its compositor's bus name (`bus_name`, the calls' destination), starts the
    compositor as `.compositor` after open_bus(), and sets WAYLAND_DISPLAY.

    `.env` is the environment of the programs started here: XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
    and no DISPLAY."""

    bus_name = None

    def __init__(self):
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.programs = []
        self.runtime = self.bus = self.compositor = self.connection = None

    def open_bus(self, prefix):
        """A runtime folder (`prefix`...) and a session bus, with this process's connection to it."""
        from gi.repository import Gio

        self.runtime = tempfile.mkdtemp(prefix=prefix)
        os.chmod(self.runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.bus = spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
        check(address, "the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def _owned(self, name):
        return self._call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", ("(s)", (name,)),
                          dest="org.freedesktop.DBus")[0]

    def _call(self, path, interface, method, args=None, dest=None, fds=None):
        """A method call to `dest` (the compositor's by default); `fds` are sent with it."""
        from gi.repository import Gio, GLib

        parameters = GLib.Variant(*args) if args else None
        fd_list = None
        if fds:
            fd_list = Gio.UnixFDList.new()  # copies of the fds, closed with it
            for fd in fds:
                fd_list.append(fd)
        reply, _ = self.connection.call_with_unix_fd_list_sync(dest or self.bus_name, path, interface, method,
                                                               parameters, None, Gio.DBusCallFlags.NONE, 10000,
                                                               fd_list, None)
        del fd_list
        return reply.unpack()

    def close(self):
        for prog in reversed(list(self.programs)):
            prog.close()
        self.programs = []
        if self.connection is not None:
            self.connection.close_sync(None)
            self.connection = None
        end(self.compositor)
        end(self.bus)
        self.compositor = self.bus = None
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None
