"""Processes: everything started here is ended on the way out.

    proc = spawn(argv, env=..., stdout=...)   # a process group of its own, ended with this process
    end(proc)                                 # SIGTERM to its group, then SIGKILL
    cpu_seconds(pid), status_kib(pid, "VmRSS")

Every process started through `spawn` (Xvfb, openbox, sway, the programs and
their children) is ended when its owner closes it, when the Python process
exits, or on SIGTERM/SIGINT/SIGHUP; the kernel ends it too if this process
dies unwinding nothing (PR_SET_PDEATHSIG). `Opened` is the context manager
over open() and close() that sessions and Wine prefixes share.
"""
import atexit
import ctypes
import os
import signal
import subprocess
import time

from harness.outcomes import Failure

_live = set()  # Popen objects of processes started here and not yet ended


def end(proc, grace=3.0):
    """Ends a process and its process group (children such as a notice box helper)."""
    if proc is None:
        return
    try:
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                proc.terminate()
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        # Children left in the group (the leader may have ended alone).
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        if proc.poll() is None:
            proc.kill()
            proc.wait(grace)
    except (OSError, subprocess.TimeoutExpired):
        pass
    finally:
        _live.discard(proc)


_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _end_with_parent():
    # In the child before exec: SIGTERM when this Python process dies, even by
    # SIGKILL (a test runner's timeout), so that no Xvfb or program outlives it.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def spawn(argv, **kw):
    """Popen in a process group of its own, remembered until it is ended, and ended with this process."""
    proc = subprocess.Popen(argv, start_new_session=True, preexec_fn=_end_with_parent, **kw)
    _live.add(proc)
    return proc


def forget(proc):
    """A process started by `spawn` that has ended by itself: nothing is left to end on the way out."""
    _live.discard(proc)


open_programs = set()  # Program objects not yet closed: their scratch folders go with them


def end_all():
    for prog in list(open_programs):
        prog.close()
    for proc in list(_live):
        end(proc, grace=1.0)


atexit.register(end_all)


def _exit_on_signal(signum, frame):
    # Unwinds through every `with` and `finally`, then atexit ends what is left.
    raise SystemExit(128 + signum)


for _sig in (signal.SIGTERM, signal.SIGHUP):
    if signal.getsignal(_sig) in (signal.SIG_DFL, None):
        signal.signal(_sig, _exit_on_signal)


# ---------------------------------------------------------------------------
# /proc readings

def cpu_seconds(pid):
    """CPU time of every live thread of a process, from /proc/PID/task/*/schedstat (nanoseconds on a CPU)."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        raise Failure(f"process {pid} is gone")
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError, IndexError):
            pass  # the thread ended between the listing and the read
    return total / 1e9


def cpu_shares(programs, seconds):
    """The share of one core each program used over the same next `seconds` (0.05 is 5 %)."""
    before, t0 = [p.cpu_seconds() for p in programs], time.monotonic()
    time.sleep(seconds)
    after, span = [p.cpu_seconds() for p in programs], time.monotonic() - t0
    return [(a - b) / span for a, b in zip(after, before)]


def status_kib(pid, field):
    """A kB field of /proc/PID/status, such as VmRSS or VmHWM."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except FileNotFoundError:
        raise Failure(f"process {pid} is gone")
    raise Failure(f"/proc/{pid}/status has no {field}")


def mapped_files(pid):
    """The paths of the files a process has mapped (/proc/PID/maps), each once."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return sorted({line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6})
    except FileNotFoundError:
        raise Failure(f"process {pid} is gone")


class Opened:
    """A context manager over open() and close(); a failed open() closes what it got so far."""

    def __enter__(self):
        try:
            self.open()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
