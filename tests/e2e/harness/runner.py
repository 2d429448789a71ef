"""The one runner of the end-to-end suites and of the tools that run like them.

    def body(run):
        with XSession() as x:
            run.cases([("first_picture", ...), ...])   # "PASS name" / "SKIP name: why" / "FAIL name: why"
    sys.exit(runner.main(body, watchdog_s=170, tools=x11.TOOLS))   # "N passed, M failed"

`body(run)` may call run.cases() as often as it likes; `run.work` is a
scratch folder of the run's own, removed at the end.
"""
import shutil
import signal
import tempfile

from harness.outcomes import Skip
from harness.processes import end_all


class _Ended(Exception):
    """The watchdog ended the run inside a case; the case is counted, and no other case runs."""


class Run:
    """The count of one suite's cases, and its scratch folder."""

    def __init__(self, work):
        self.work = work
        self.passed = self.failed = 0

    def cases(self, cases):
        """Runs (name, function) cases in order; prints "PASS name", "SKIP name: why" or "FAIL name: why"
        for each. A case skips itself by raising Skip."""
        for name, case in cases:
            try:
                case()
                print("PASS", name, flush=True)
                self.passed += 1
            except Skip as e:
                print(f"SKIP {name}: {e}", flush=True)
            except Exception as e:  # a broken case is reported, never crashes the run
                print(f"FAIL {name}: {e}", flush=True)
                self.failed += 1
                if isinstance(e, TimeoutError):
                    raise _Ended() from e


def main(body, watchdog_s, tools=()):
    """Runs body(run) under a watchdog, prints "N passed, M failed" and returns the exit status.

    A failure outside the cases counts as one failed "setup"; a run longer
    than watchdog_s fails the case that was running and ends the run. The
    programs in `tools` must be on PATH, else nothing runs.
    """
    def watchdog(signum, frame):
        raise TimeoutError(f"the run took longer than {watchdog_s} s")

    run = Run(tempfile.mkdtemp(prefix="twindial-e2e-"))
    missing = [t for t in tools if shutil.which(t) is None]
    try:
        if missing:
            print("FAIL setup: missing", " ".join(missing))
            run.failed += 1
        else:
            signal.signal(signal.SIGALRM, watchdog)
            signal.alarm(watchdog_s)
            try:
                body(run)
            except _Ended:
                pass
            except Exception as e:
                print("FAIL setup:", e, flush=True)
                run.failed += 1
            finally:
                signal.alarm(0)
                end_all()
    finally:
        shutil.rmtree(run.work, ignore_errors=True)
    print(f"{run.passed} passed, {run.failed} failed", flush=True)
    return 1 if run.failed else 0
