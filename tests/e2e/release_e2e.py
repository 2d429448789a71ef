#!/usr/bin/env python3
"""Tests of the release archives that scripts/release writes into dist/.

    release_e2e.py DIST

Each archive is unpacked as a user would, into a fresh folder whose path has
a space in it, and the program is started from another working directory:
the Linux build in a private X session, the Windows build under Wine. There
it draws, saves a snapshot into that folder's current_save and ends with
status 0 after Escape. The web page runs from file:// in headless Chromium:
it draws, downloads its snapshot and ends after Escape. Also: the archives' layout (the web archive's
service worker written for the very files beside it), the SHA-256 sums, what the
Linux executable needs from the system, the menu scripts in a temporary HOME
(the entry passes desktop-file-validate; nothing is left after removal), the
Windows README's CR LF line ends and the executable's version resource.

The Debian package passes lintian (no error), desktop-file-validate and
appstreamcli validate, and apt installs it on this machine: its program,
started from its menu entry by an ordinary user in a private X session,
draws and saves into that user's pictures folder, nothing beside itself;
apt's purge leaves none of its files. The Windows installer, in a fresh Wine
prefix: msiexec installs it quietly for the user, with a Start-menu shortcut
and an entry of its version in the installed apps; the installed program
saves into the user's Pictures; a later version installs over it, and
msiexec /x removes every file, the shortcut and the entry.
Prints "PASS name" / "FAIL name: why" per case and "N passed, M failed".
"""
import hashlib
import json
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from harness import runner, web, x11  # noqa: E402
from harness.images import Image  # noqa: E402
from harness.outcomes import Failure, check, poll  # noqa: E402
from harness.toy_header import SOURCE_DIR, toy  # noqa: E402
from harness.wine import WinePrefix  # noqa: E402

WATCHDOG_S = 1500
# The packages the Linux program may need beyond a minimal Debian 12 (README.txt names them).
RUNTIME_PACKAGES = ("libsdl2-2.0-0", "libpng16-16")
# Every Debian system has apt, and with it what apt needs (the C and C++ runtimes, zlib).
BASE_PACKAGES = ("apt",)
LINUX_FILES = {"twindial/": "d", "twindial/current_save/": "d", "twindial/twindial": "x",
               "twindial/README.txt": "f", "twindial/twindial.png": "f",
               "twindial/add-to-menu": "x", "twindial/remove-from-menu": "x"}
WINDOWS_FILES = {"Twindial/", "Twindial/current_save/", "Twindial/twindial.exe", "Twindial/README.txt"}
# The Debian package's files beside the usual folders (a "/" at the end: a folder of its own).
DEB_FILES = {"usr/lib/twindial/", "usr/lib/twindial/twindial", "usr/lib/twindial/twindial.installed",
             "usr/games/twindial", "usr/share/applications/twindial.desktop",
             "usr/share/metainfo/example.twindial.Twindial.metainfo.xml", "usr/share/man/man6/twindial.6.gz",
             "usr/share/doc/twindial/", "usr/share/doc/twindial/copyright", "usr/share/doc/twindial/changelog.gz"}
ICON_SIDES = (16, 24, 32, 48, 64, 128, 256)
# The ordinary user who runs the installed program (made when missing, kept).
DEB_USER = "twindial-e2e"
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q"]
WEB_FILES = {"twindial-web/", "twindial-web/index.html", "twindial-web/README.txt", "twindial-web/manifest.webmanifest",
             "twindial-web/service-worker.js", "twindial-web/icon-192.png", "twindial-web/icon-512.png",
             "twindial-web/icon-maskable-512.png"}


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        m = re.search(r"^project\(twindial VERSION (\d+)\.(\d+)\.(\d+)\b", f.read(), re.M)
    check(m, "CMakeLists.txt has no project(twindial VERSION X.Y.Z)")
    return tuple(int(n) for n in m.groups())


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kw)


def tree(root):
    """{relative path: (kind, bytes)} of everything below root."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.isdir(path) and not os.path.islink(path):
                found[rel] = ("dir", b"")
            else:
                with open(path, "rb") as f:
                    found[rel] = ("file", f.read())
    return found


# ---------------------------------------------------------------------------
# What the Linux executable needs

def owning_package(soname):
    """The Debian package of the library the dynamic linker would load for soname."""
    r = run(["ldconfig", "-p"])
    paths = [line.split("=>")[-1].strip() for line in r.stdout.splitlines()
             if line.strip().startswith(soname + " ") and "x86-64" in line]
    check(paths, f"the dynamic linker knows no {soname}")
    path = paths[0]
    # With merged /usr, dpkg may know the file under the other of /lib and /usr/lib.
    for candidate in (path, path[4:] if path.startswith("/usr/") else "/usr" + path):
        r = run(["dpkg", "-S", candidate])
        if r.returncode == 0:
            return r.stdout.split(":")[0].strip()
    raise Failure(f"no Debian package holds {path}")


def dependency_closure(packages):
    """The packages these depend on, recursively (Depends and Pre-Depends), themselves included."""
    r = run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
             "--no-breaks", "--no-replaces", "--no-enhances", *packages])
    check(r.returncode == 0, "apt-cache depends failed: " + r.stderr.strip())
    return {line.split(":")[0] for line in r.stdout.splitlines() if line and not line.startswith((" ", "<"))}


# ---------------------------------------------------------------------------
# The Windows executable's version resource

def version_info(block):
    """The VS_VERSIONINFO resource: (file version, product version, {string name: value})."""
    def node(at):
        length, value_length, kind = (int.from_bytes(block[at + i:at + i + 2], "little") for i in (0, 2, 4))
        end = block.index(b"\0\0", at + 6)
        while (end - at - 6) % 2:  # the key is UTF-16: its terminator starts at an even offset
            end = block.index(b"\0\0", end + 1)
        key = block[at + 6:end].decode("utf-16-le")
        value_at = (end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = block[value_at:value_at + value_size]
        children, child = [], (value_at + value_size + 3) & ~3
        while child < at + length:
            children.append(node(child))
            child = (child + children[-1][3] + 3) & ~3
        return key, value, children, length

    key, fixed, children, _ = node(0)
    check(key == "VS_VERSION_INFO", f"the version resource starts with {key!r}")
    check(len(fixed) == 52 and int.from_bytes(fixed[0:4], "little") == 0xFEEF04BD, "no VS_FIXEDFILEINFO")
    words = [int.from_bytes(fixed[i:i + 4], "little") for i in range(8, 24, 4)]
    as_tuple = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for name, _, tables, _ in children:
        if name == "StringFileInfo":
            for _, _, entries, _ in tables:
                for k, v, _, _ in entries:
                    strings[k] = v.decode("utf-16-le").rstrip("\0")
    return as_tuple(words[0], words[1]), as_tuple(words[2], words[3]), strings


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG")
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def package_installed(name):
    r = run(["dpkg-query", "-W", "-f=${Status}", name])
    return r.returncode == 0 and "installed" in r.stdout.split()[-1:]


def apt(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    r = subprocess.run(APT + list(args), capture_output=True, text=True, timeout=1200, env=env)
    check(r.returncode == 0, f"apt-get {' '.join(args)} failed: {(r.stdout + r.stderr).strip()[-1500:]}")


def ordinary_user():
    """(uid, gid) of DEB_USER, an ordinary user with no rights of root's, made when missing."""
    try:
        entry = pwd.getpwnam(DEB_USER)
    except KeyError:
        r = run(["useradd", "--no-create-home", "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
                 DEB_USER])
        check(r.returncode == 0, f"useradd {DEB_USER} failed: {r.stderr.strip()}")
        entry = pwd.getpwnam(DEB_USER)
    check(entry.pw_uid >= 1000, f"{DEB_USER} is no ordinary user (uid {entry.pw_uid})")
    return entry.pw_uid, entry.pw_gid


# ---------------------------------------------------------------------------
# The desktop entry's Exec key

def exec_argv(value):
    """The argument list of an Exec value: string escapes undone, then the double-quoted arguments
    split and unescaped, as menu launchers do."""
    unescaped = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)),
                       value)
    args, i = [], 0
    while i < len(unescaped):
        if unescaped[i] == " ":
            i += 1
            continue
        arg = ""
        if unescaped[i] == '"':
            i += 1
            while i < len(unescaped) and unescaped[i] != '"':
                if unescaped[i] == "\\" and i + 1 < len(unescaped):
                    i += 1
                arg += unescaped[i]
                i += 1
            check(i < len(unescaped), "an Exec argument's quote is not closed")
            i += 1
        else:
            while i < len(unescaped) and unescaped[i] != " ":
                arg += unescaped[i]
                i += 1
        check("%" not in arg.replace("%%", ""), f"a field code in Exec argument {arg!r}")
        args.append(arg.replace("%%", "%"))
    return args


def desktop_keys(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    check(lines and lines[0] == "[Desktop Entry]", "the entry does not start with [Desktop Entry]")
    return dict(line.split("=", 1) for line in lines[1:] if "=" in line and not line.startswith("#"))


# ---------------------------------------------------------------------------

class Cases:
    def __init__(self, dist, scratch):
        self.dist, self.scratch = dist, scratch
        major, minor, patch = self.version = project_version()
        text = f"{major}.{minor}.{patch}"
        self.version_text = text
        self.tarball = os.path.join(dist, f"twindial-{text}-linux-x86_64.tar.gz")
        self.zipfile = os.path.join(dist, f"twindial-{text}-windows-x64.zip")
        self.webzip = os.path.join(dist, f"twindial-{text}-web.zip")
        self.sums = os.path.join(dist, f"twindial-{text}-SHA256SUMS")
        self.look = toy()

    @property
    def deb(self):
        return os.path.join(self.dist, f"twindial_{self.version_text}_amd64.deb")

    @property
    def msi(self):
        return os.path.join(self.dist, f"twindial-{self.version_text}-windows-x64.msi")

    def fresh_folder(self, name):
        """A new, empty folder whose path has a space in it."""
        return tempfile.mkdtemp(prefix=f"{name} ", dir=self.scratch)

    def unpack_linux(self, name="un packed"):
        folder = self.fresh_folder(name)
        r = run(["tar", "-xzf", self.tarball, "-C", folder])
        check(r.returncode == 0, "tar cannot unpack the archive: " + r.stderr.strip())
        return os.path.join(folder, "twindial")

    def unpack_windows(self):
        folder = self.fresh_folder("un packed")
        with zipfile.ZipFile(self.zipfile) as z:
            z.extractall(folder)
        return os.path.join(folder, "Twindial")

    # -- the files ----------------------------------------------------------------

    def sums_file(self):
        """The sums file names the three archives, the package and the installer, with their SHA-256."""
        with open(self.sums) as f:
            lines = [line.split() for line in f.read().splitlines() if line]
        listed = {name.lstrip("*"): digest for digest, name in lines}
        want = {os.path.basename(p) for p in (self.tarball, self.zipfile, self.webzip, self.deb, self.msi)}
        check(set(listed) == want, f"the sums file lists {sorted(listed)}, not {sorted(want)}")
        for name, digest in listed.items():
            with open(os.path.join(self.dist, name), "rb") as f:
                actual = hashlib.sha256(f.read()).hexdigest()
            check(actual == digest, f"the SHA-256 of {name} is {actual}, the sums file says {digest}")

    def linux_layout(self):
        """twindial/ holds the program, an empty current_save, README.txt, the icon and the menu scripts."""
        with tarfile.open(self.tarball) as t:
            members = {m.name + ("/" if m.isdir() else ""): m for m in t.getmembers()}
            check(set(members) == set(LINUX_FILES), f"the archive holds {sorted(members)}")
            for name, kind in LINUX_FILES.items():
                m = members[name]
                check(m.isdir() if kind == "d" else m.isfile(), f"{name} is not a {'folder' if kind == 'd' else 'file'}")
                if kind == "x":
                    check(m.mode & stat.S_IXUSR, f"{name} is not executable")
                check(m.uid == 0 and m.gid == 0, f"{name} belongs to {m.uid}:{m.gid}, not to root")
            readme = t.extractfile("twindial/README.txt").read().decode()
            icon = t.extractfile("twindial/twindial.png").read()
        for package in RUNTIME_PACKAGES:
            check(package in readme, f"README.txt does not name {package}")
        check(b"\r" not in readme.encode(), "the Linux README.txt has CR line ends")
        check(icon[:8] == b"\x89PNG\r\n\x1a\n" and icon[12:16] == b"IHDR", "the icon is no PNG")
        w, h, depth, colour = int.from_bytes(icon[16:20], "big"), int.from_bytes(icon[20:24], "big"), icon[24], icon[25]
        check((w, h, depth, colour) == (256, 256, 8, 6), f"the icon is {w}x{h}, depth {depth}, colour type {colour}, "
              "not 256x256 8-bit RGBA")

    def linux_needs(self):
        """Stripped, no run path, and every library it needs comes from a minimal Debian 12 or the
        runtime packages README.txt names (or what those depend on)."""
        exe = os.path.join(self.unpack_linux(), "twindial")
        r = run(["objdump", "-p", exe])
        check(r.returncode == 0, "objdump cannot read the program: " + r.stderr.strip())
        needed = re.findall(r"^\s*NEEDED\s+(\S+)", r.stdout, re.M)
        check(needed, "objdump shows no NEEDED library")
        for key in ("RPATH", "RUNPATH"):
            check(not re.search(rf"^\s*{key}\s", r.stdout, re.M), f"the program has an {key}")
        allowed = dependency_closure(BASE_PACKAGES + RUNTIME_PACKAGES)
        packages = {soname: owning_package(soname) for soname in needed}
        print("INFO the Linux program needs", ", ".join(f"{s} ({p})" for s, p in packages.items()), flush=True)
        extra = sorted(f"{s} ({p})" for s, p in packages.items() if p not in allowed)
        check(not extra, f"needs libraries outside Debian's base and {', '.join(RUNTIME_PACKAGES)}: {extra}")
        sections = run(["readelf", "--section-headers", "--wide", exe]).stdout
        check(".text" in sections, "readelf shows no sections")
        check(".symtab" not in sections and ".debug" not in sections, "the program is not stripped")

    def windows_layout(self):
        """Twindial/ holds the program, an empty current_save and a README.txt with CR LF line ends."""
        with zipfile.ZipFile(self.zipfile) as z:
            names = set(z.namelist())
            check(names == WINDOWS_FILES, f"the archive holds {sorted(names)}")
            readme = z.read("Twindial/README.txt")
        lines = readme.split(b"\r\n")
        check(len(lines) > 10 and lines[-1] == b"", "README.txt does not end with CR LF")
        bare = [i + 1 for i, line in enumerate(lines) if b"\n" in line or b"\r" in line]
        check(not bare, f"README.txt has line ends other than CR LF in lines {bare[:5]}")
        text = readme.decode()
        for word in ("Arrow keys", "Backspace", "Enter", "Escape", "current_save", "save.bmp"):
            check(word in text, f"README.txt does not mention {word}")

    def windows_version(self):
        """FileVersion and ProductVersion are the project's version; the names are filled in."""
        folder = self.unpack_windows()
        # wrestool (icoutils) writes the raw resource: type 16 is RT_VERSION.
        r = subprocess.run(["wrestool", "--extract", "--raw", "--type=16", os.path.join(folder, "twindial.exe")],
                           capture_output=True, timeout=60)
        block = r.stdout
        check(r.returncode == 0 and block, "the executable has no version resource")
        file_version, product_version, strings = version_info(block)
        want = self.version + (0,)
        check(file_version == want, f"the fixed FileVersion is {file_version}, not {want}")
        check(product_version == want, f"the fixed ProductVersion is {product_version}, not {want}")
        for key in ("FileVersion", "ProductVersion"):
            check(strings.get(key) == self.version_text, f"{key} is {strings.get(key)!r}, not {self.version_text!r}")
        check(strings.get("ProductName") == "Twindial", f"ProductName is {strings.get('ProductName')!r}")
        for key in ("FileDescription", "CompanyName", "LegalCopyright"):
            check(strings.get(key), f"no {key}")
        print(f"INFO version resource: {strings}", flush=True)

    # -- the menu entry -------------------------------------------------------------

    def menu_scripts(self):
        """The entry passes desktop-file-validate and starts the program of this folder; the icon goes
        beside it; removing leaves HOME as it was, with what was there before untouched."""
        odd = 'odd "$name`s" 100% \\ folder'
        other_entry = {os.path.join(".local", "share", "applications", "other.desktop"): b"[Desktop Entry]\n"}
        # (name of the case, folder to unpack into, files in HOME before, XDG_DATA_HOME below HOME)
        table = [
            ("an empty HOME", "un packed", {}, None),
            ("a HOME with a menu of its own", "un packed", other_entry, None),
            ("a path with quotes, $, `, % and \\", odd, {}, None),
            ("XDG_DATA_HOME set", "un packed", {}, "my data"),
        ]
        for name, folder_name, before, xdg in table:
            folder = self.unpack_linux(folder_name)
            home = self.fresh_folder("home")
            for rel, content in before.items():
                os.makedirs(os.path.dirname(os.path.join(home, rel)), exist_ok=True)
                with open(os.path.join(home, rel), "wb") as f:
                    f.write(content)
            env = {k: v for k, v in os.environ.items() if k != "XDG_DATA_HOME"}
            env["HOME"] = home
            data = os.path.join(home, ".local", "share")
            if xdg:
                env["XDG_DATA_HOME"] = data = os.path.join(home, xdg)
            was = tree(home)
            elsewhere = self.fresh_folder("cwd")
            r = run([os.path.join(folder, "add-to-menu")], cwd=elsewhere, env=env)
            check(r.returncode == 0, f"{name}: add-to-menu failed: {r.stderr.strip()}")
            entry = os.path.join(data, "applications", "twindial.desktop")
            icon = os.path.join(data, "icons", "hicolor", "256x256", "apps", "twindial.png")
            check(os.path.isfile(entry) and os.path.isfile(icon), f"{name}: no entry or no icon under {data}")
            v = run(["desktop-file-validate", entry])
            check(v.returncode == 0 and not v.stdout.strip(),
                  f"{name}: desktop-file-validate: {(v.stdout + v.stderr).strip()}")
            keys = desktop_keys(entry)
            program = os.path.join(folder, "twindial")
            check(exec_argv(keys.get("Exec", "")) == [program], f"{name}: Exec={keys.get('Exec')} does not run {program}")
            with open(icon, "rb") as a, open(os.path.join(folder, "twindial.png"), "rb") as b:
                check(a.read() == b.read(), f"{name}: the installed icon differs from the folder's")
            check(keys.get("Icon") == "twindial", f"{name}: Icon={keys.get('Icon')}")
            r = run([os.path.join(folder, "remove-from-menu")], cwd=elsewhere, env=env)
            check(r.returncode == 0, f"{name}: remove-from-menu failed: {r.stderr.strip()}")
            now = tree(home)
            check(now == was, f"{name}: HOME changed: added {sorted(set(now) - set(was))}, "
                  f"removed {sorted(set(was) - set(now))}")
            check(not os.listdir(elsewhere), f"{name}: the scripts wrote into the working directory")

    # -- playing ----------------------------------------------------------------------

    def play(self, session, argv, snapshot, env=None, timeout=15):
        """Starts the program from another working directory, draws, saves, quits by Escape. `snapshot`:
        the file Enter must write."""
        elsewhere = self.fresh_folder("cwd")
        prog = session.start(argv, cwd=elsewhere, env=env, timeout=timeout)
        try:
            look = self.look

            def ink(img):
                return img.count(look.brush_light, look.drawing_area) + img.count(look.brush_dark, look.drawing_area)
            before = ink(prog.settled())
            prog.activate()
            prog.hold("Right", 1.0)
            shown = prog.settled()
            check(ink(shown) > before, f"holding Right drew nothing: {ink(shown)} ink pixels, {before} before")
            prog.key("Return")
            boxes = poll(prog.boxes, timeout)
            check(boxes, "Enter showed no confirmation box")
            check(poll(lambda: os.path.isfile(snapshot), timeout), f"no snapshot {snapshot}")
            check(Image.load("png:" + snapshot) == shown, "the snapshot differs from the window's picture")
            session.activate(boxes[0])
            prog.key("Return")
            check(poll(lambda: not prog.boxes(), timeout), "the confirmation box stayed up")
            prog.activate()
            prog.key("Escape")
            notices = poll(prog.boxes, timeout)
            check(notices, "Escape showed no notice box")
            session.activate(notices[0])
            prog.key("Return")
            status = prog.wait_exit(timeout)
            check(status == 0, f"exit status {status} after Escape")
            check(not os.listdir(elsewhere), f"the program wrote into its working directory: {os.listdir(elsewhere)}")
        finally:
            prog.close()

    def linux_plays(self):
        folder = self.unpack_linux()
        with x11.XSession() as session:
            self.play(session, [os.path.join(folder, "twindial")], os.path.join(folder, "current_save", "save.bmp"))

    def windows_plays(self):
        folder = self.unpack_windows()
        with WinePrefix() as prefix, x11.XSession(env=prefix.env) as session:
            self.play(session, [prefix.wine, os.path.join(folder, "twindial.exe")],
                      os.path.join(folder, "current_save", "save.bmp"), env={"WINEDEBUG": "-all"}, timeout=60)

    def web_layout(self):
        """twindial-web/ holds the page, a README.txt that names the version, with LF line ends, and the web
        app's manifest, icons and service worker, the worker written for these very files (the SHA-256 it
        names for each is the file's)."""
        with zipfile.ZipFile(self.webzip) as z:
            names = set(z.namelist())
            check(names == WEB_FILES, f"the archive holds {sorted(names)}")
            readme = z.read("twindial-web/README.txt").decode()
            page = z.read("twindial-web/index.html")
            worker = z.read("twindial-web/service-worker.js").decode()
            manifest = json.loads(z.read("twindial-web/manifest.webmanifest"))
            kept = dict(re.findall(r"^\s*'([^']+)': '([0-9a-f]{64})',$", worker, re.M))
            files = {name: hashlib.sha256(z.read("twindial-web/" + name)).hexdigest() for name in kept
                     if "twindial-web/" + name in names}
        check(self.version_text in readme and "\r" not in readme, "README.txt names no version or has CR line ends")
        check(page.startswith(b"<!doctype html>") and b"<canvas" in page, "index.html is no page with a canvas")
        check("index.html" in kept and {i["src"] for i in manifest["icons"]} | {"manifest.webmanifest"} <= set(kept),
              f"the worker keeps {sorted(kept)}")
        check(files == kept, "the worker names other SHA-256 sums than its release's files have")

    def web_plays(self):
        """Unpacked, the page runs from file:// in Chromium: it draws, downloads a snapshot equal to the
        canvas, and Escape ends it."""
        folder = self.fresh_folder("un packed")
        with zipfile.ZipFile(self.webzip) as z:
            z.extractall(folder)
        with web.Browser() as b:
            b.open(os.path.join(folder, "twindial-web", "index.html"))
            before = b.first_picture()
            b.hold("ArrowRight", 1.0)
            shown = b.settled()
            check(shown != before, "holding Right drew nothing")
            save = os.path.join(b.downloads, "save.bmp")
            text = b.alert_on("Enter", lambda: poll(lambda: os.path.exists(save), 10))
            check("image saved" in text, f"the snapshot's alert says {text!r}")
            check(os.path.isfile(save), "no save.bmp downloaded")
            check(web.png_image(open(save, "rb").read()) == shown, "the snapshot differs from the canvas")
            check("product updates" in b.alert_on("Escape"), "Escape showed no exit notice")
            check(poll(lambda: b.js("return !document.getElementById('ended').hidden"), 5),
                  "the page does not say the toy has ended")


    # -- the Debian package -------------------------------------------------------------

    def deb_contents(self):
        """{path without the leading "./": what dpkg-deb lists for it}"""
        r = run(["dpkg-deb", "--contents", self.deb])
        check(r.returncode == 0, "dpkg-deb cannot read the package: " + r.stderr.strip())
        found = {}
        for line in r.stdout.splitlines():
            mode, _, _, _, _, rest = line.split(None, 5)
            path = rest.split(" -> ")[0].rstrip("/")
            if path.startswith("./"):
                found[path[2:]] = mode[0] + (" -> " + rest.split(" -> ")[1] if " -> " in rest else "")
        return found

    def deb_package(self):
        """Its Depends name Debian's packages of the libraries; its files are the program with the marker
        beside it, a link in /usr/games, the menu entry, the metainfo and the icons at every size; lintian
        finds no error, desktop-file-validate and appstreamcli nothing."""
        r = run(["dpkg-deb", "--field", self.deb, "Package", "Version", "Architecture", "Depends", "Section"])
        fields = dict(line.split(": ", 1) for line in r.stdout.splitlines() if ": " in line)
        want = {"Package": "twindial", "Version": self.version_text, "Architecture": "amd64", "Section": "games"}
        check(all(fields.get(k) == v for k, v in want.items()), f"the package's fields are {fields}")
        depends = {d.split()[0] for d in re.split(r",\s*", fields.get("Depends", "")) if d}
        check(set(RUNTIME_PACKAGES) <= depends, f"Depends {sorted(depends)} leaves out {RUNTIME_PACKAGES}")
        contents = self.deb_contents()
        icons = {f"usr/share/icons/hicolor/{n}x{n}/apps/twindial.png" for n in ICON_SIDES}
        missing = sorted(DEB_FILES - {p + ("/" if kind.startswith("d") else "") for p, kind in contents.items()}
                         - icons)
        check(not missing, f"the package lacks {missing}")
        check(contents["usr/games/twindial"].startswith("l -> ../lib/twindial/twindial"),
              f"/usr/games/twindial is {contents['usr/games/twindial']}")
        root = self.fresh_folder("deb")
        r = run(["dpkg-deb", "--extract", self.deb, root])
        check(r.returncode == 0, "dpkg-deb cannot unpack the package: " + r.stderr.strip())
        for n in ICON_SIDES:
            path = os.path.join(root, f"usr/share/icons/hicolor/{n}x{n}/apps/twindial.png")
            check(os.path.isfile(path), f"no {n}x{n} icon")
            check(png_size(path) == (n, n), f"the {n}x{n} icon is {png_size(path)}")
        v = run(["desktop-file-validate", os.path.join(root, "usr/share/applications/twindial.desktop")])
        check(v.returncode == 0 and not v.stdout.strip(), f"desktop-file-validate: {(v.stdout + v.stderr).strip()}")
        metainfo = os.path.join(root, "usr/share/metainfo/example.twindial.Twindial.metainfo.xml")
        a = run(["appstreamcli", "validate", "--no-net", "--no-color", metainfo])
        told = [line for line in a.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        check(a.returncode == 0 and not told, f"appstreamcli validate: {a.stdout.strip()} {a.stderr.strip()}")
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        for element in ("<name>", "<summary>", "<description>", "<screenshot ", "<control>keyboard</control>",
                        "<content_rating ", "<project_license>", "<metadata_license>",
                        f'<release version="{self.version_text}"'):
            check(element in text, f"the metainfo has no {element}")
        lint = subprocess.run(["lintian", "--tag-display-limit", "0", "--display-info", "--display-experimental",
                               self.deb], capture_output=True, text=True, timeout=600)
        tags = [line for line in lint.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        print("INFO lintian:", "; ".join(tags) or "nothing", flush=True)
        errors = [t for t in tags if t.startswith("E: ")]
        check(not errors and lint.returncode == 0, f"lintian: {errors or lint.stderr.strip()}")

    def deb_installed(self):
        """apt installs the package here; its menu entry's program, run by an ordinary user in a private X
        session, draws and saves into the user's XDG pictures folder, and writes nothing beside itself;
        apt's purge leaves none of the package's files."""
        contents = self.deb_contents()
        if package_installed("twindial"):  # left by a run that was killed
            apt("purge", "twindial")
        uid, gid = ordinary_user()
        home = tempfile.mkdtemp(prefix="twindial-home ")
        try:
            apt("install", "--no-install-recommends", self.deb)
            check(package_installed("twindial"), "apt did not install the package")
            os.makedirs(os.path.join(home, ".config"))
            with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
                f.write('XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_PICTURES_DIR="$HOME/My Pictures"\n')
            for folder, dirs, files in os.walk(home):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.chown(name, uid, gid)
            program = "/usr/lib/twindial"
            before = sorted(os.listdir(program))
            entry = desktop_keys("/usr/share/applications/twindial.desktop")
            snapshot = os.path.join(home, "My Pictures", "Twindial", "Twindial snapshot.png")
            # A new user's first start builds its font cache: slow on a busy machine.
            with x11.XSession() as session:
                # setpriv runs the program as the user in this very process, whose threads the harness follows.
                argv = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "env", "-i",
                        f"HOME={home}", f"USER={DEB_USER}", f"LOGNAME={DEB_USER}", "PATH=/usr/bin:/bin:/usr/games",
                        f"DISPLAY={session.display}", "DBUS_SESSION_BUS_ADDRESS=disabled:", "NO_AT_BRIDGE=1",
                        *exec_argv(entry.get("Exec", ""))]
                self.play(session, argv, snapshot, timeout=90)
            check(os.stat(snapshot).st_uid == uid, "the snapshot is not the user's")
            check(sorted(os.listdir(program)) == before, f"{program} holds {sorted(os.listdir(program))} after the "
                  f"snapshot, {before} before")
        finally:
            shutil.rmtree(home, ignore_errors=True)
            if package_installed("twindial"):
                apt("purge", "twindial")
        check(not package_installed("twindial"), "the package is still installed after the purge")
        left = sorted("/" + p for p in contents if os.path.lexists("/" + p) and (
            not contents[p].startswith("d") or "twindial" in p))
        check(not left, f"the purge left {left}")

    # -- the Windows installer ------------------------------------------------------------

    def msi_install(self):
        """Under Wine, in a fresh prefix: msiexec /i installs quietly for the user with the Start-menu
        shortcut and an entry of the version in the installed apps; the installed program saves into the
        user's Pictures; a later version installs over it; msiexec /x leaves no file, shortcut or entry."""
        # The database itself: no elevation asked (word count bit 8), no ALLUSERS, the shortcut's icon.
        suminfo = run(["msiinfo", "suminfo", self.msi]).stdout
        source = re.search(r"^Source: (\d+)", suminfo, re.M)
        check(source and int(source.group(1)) & 8, f"the installer asks for an administrator: {suminfo}")
        properties = dict(line.split("\t", 1) for line in run(["msiinfo", "export", self.msi, "Property"]).stdout
                          .splitlines() if "\t" in line)
        check("ALLUSERS" not in properties and properties.get("ARPPRODUCTICON") == "twindial.ico",
              f"the installer's properties are {properties}")
        shortcuts = [line.split("\t") for line in run(["msiinfo", "export", self.msi, "Shortcut"]).stdout.splitlines()]
        check(any(row[1:3] == ["ProgramMenuFolder", "Twindial"] and row[8] == "twindial.ico" for row in shortcuts
                  if len(row) > 8), f"no Start-menu shortcut with the toy's icon: {shortcuts}")
        major, minor, patch = self.version
        newer_text = f"{major}.{minor}.{patch + 1}"
        unpacked = os.path.join(self.unpack_windows(), "twindial.exe")
        newer_folder = self.fresh_folder("newer")
        r = run([os.path.join(SOURCE_DIR, "packaging", "msi", "make-msi"), unpacked, newer_text, "0", newer_folder])
        check(r.returncode == 0, "make-msi could not build a later version: " + r.stderr.strip())
        newer = os.path.join(newer_folder, f"twindial-{newer_text}-windows-x64.msi")
        home = self.fresh_folder("home")
        os.makedirs(os.path.join(home, "Pictures"))
        # Wine puts the prefix's programs into the user's menu unless told not to.
        with WinePrefix(home=home) as prefix:
            prefix.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
            users = os.path.join(prefix.env["WINEPREFIX"], "drive_c", "users")
            user = os.path.join(users, next(n for n in sorted(os.listdir(users)) if n != "Public"))
            programs = os.path.join(user, "AppData", "Local", "Programs")
            folder = os.path.join(programs, "Twindial")
            shortcut = os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                    "Twindial.lnk")
            pictures = os.path.realpath(os.path.join(user, "Pictures"))
            check(pictures.startswith(os.path.realpath(home)), f"the prefix's Pictures is {pictures}")

            def msiexec(action, msi):
                prefix.run("msiexec", action, "Z:" + msi.replace("/", "\\"), "/qn", timeout=300)

            def entries():
                """{DisplayName: DisplayVersion} of the installed apps named Twindial."""
                listed = [line.split("|||")[0] for line in prefix.run("uninstaller", "--list").splitlines()
                          if line.endswith("|||Twindial")]
                found = {}
                for code in listed:
                    key = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + code
                    values = {k: v.strip() for k, v in
                              re.findall(r"^\s+(\w+)\s+REG_\w+\s+(.*)$", prefix.run("reg", "query", key), re.M)}
                    found[code] = (values.get("DisplayVersion"), values.get("UninstallString", ""))
                return found

            def installed(version):
                check(os.path.isdir(folder) and sorted(os.listdir(folder)) == ["twindial.exe", "twindial.installed"],
                      f"{folder} holds {sorted(os.listdir(folder)) if os.path.isdir(folder) else 'nothing'}")
                with open(os.path.join(folder, "twindial.exe"), "rb") as a, open(unpacked, "rb") as b:
                    check(a.read() == b.read(), "the installed twindial.exe is not the release's")
                check(os.path.isfile(shortcut), "no Start-menu shortcut")
                with open(shortcut, "rb") as f:
                    link = f.read()
                check(b"twindial.exe" in link or "twindial.exe".encode("utf-16-le") in link,
                      "the shortcut does not lead to twindial.exe")
                apps = list(entries().values())
                check(len(apps) == 1 and apps[0][0] == version and "/X" in apps[0][1].upper(),
                      f"the installed apps list Twindial as {apps}, not once as {version} with an uninstall")

            msiexec("/i", self.msi)
            installed(self.version_text)
            with x11.XSession(env=prefix.env) as session:
                self.play(session, [prefix.wine, os.path.join(folder, "twindial.exe")],
                          os.path.join(pictures, "Twindial", "Twindial snapshot.png"),
                          env={"WINEDEBUG": "-all"}, timeout=60)
            check(sorted(os.listdir(folder)) == ["twindial.exe", "twindial.installed"],
                  f"the program wrote beside itself: {sorted(os.listdir(folder))}")
            msiexec("/i", newer)
            installed(newer_text)
            msiexec("/x", newer)
            check(not os.path.exists(folder), f"{folder} is left after the uninstall: "
                  f"{os.listdir(folder) if os.path.isdir(folder) else ''}")
            check(not os.path.exists(programs), f"{programs} is left after the uninstall")
            check(not os.path.exists(shortcut), "the shortcut is left after the uninstall")
            check(not entries(), "the installed apps still list Twindial")

    def cases(self):
        return [
            ("sha256_sums_match_the_archives", self.sums_file),
            ("linux_archive_layout", self.linux_layout),
            ("linux_program_stripped_needs_only_debian_base_and_runtime_packages", self.linux_needs),
            ("linux_menu_scripts_add_valid_entry_and_remove_it_all", self.menu_scripts),
            ("linux_unpacked_draws_saves_into_its_folder_and_escape_ends_0", self.linux_plays),
            ("windows_archive_layout_and_crlf_readme", self.windows_layout),
            ("windows_version_resource_has_project_version", self.windows_version),
            ("windows_unpacked_under_wine_draws_saves_into_its_folder_and_escape_ends_0", self.windows_plays),
            ("deb_package_depends_files_lintian_desktop_entry_and_metainfo_valid", self.deb_package),
            ("deb_installed_by_apt_saves_into_the_users_pictures_and_purge_leaves_nothing", self.deb_installed),
            ("msi_under_wine_installs_per_user_saves_into_pictures_upgrades_and_uninstalls_all", self.msi_install),
            ("web_archive_layout", self.web_layout),
            ("web_unpacked_draws_downloads_a_snapshot_and_escape_ends", self.web_plays),
        ]


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: release_e2e.py DIST")
    dist = os.path.abspath(sys.argv[1])
    sys.exit(runner.main(lambda run: run.cases(Cases(dist, run.work).cases()), WATCHDOG_S,
                         ("objdump", "readelf", "desktop-file-validate", "tar", "wrestool", "dpkg-deb", "lintian",
                          "appstreamcli", "setpriv", "msiinfo", "wixl")))
