"""A GoogleTest executable run as one case of a suite (the unit tests that need
a real window: the Win32 backend's under Wine, the SDL backend's in an X
session).

    gtest.run([exe], env, timeout=120)   # prints its summary; a Failure with the failed tests' lines
"""
import os
import subprocess
import time

from harness.outcomes import Failure, check


def run(argv, env, timeout, on_timeout=None):
    """Runs the executable (the last of argv) with brief output. Prints "INFO name: summary in N s" and,
    when it fails, GoogleTest's lines of the tests that failed; raises Failure when it fails or runs past
    `timeout` seconds (after calling on_timeout, which ends what may hang)."""
    started = time.monotonic()
    try:
        r = subprocess.run([*argv, "--gtest_brief=1"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        if on_timeout is not None:
            on_timeout()
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else e.stdout or ""
        raise Failure(f"still running after {timeout} s; its last lines: {out.strip()[-500:]}")
    lines = r.stdout.splitlines()
    summary = next((line for line in reversed(lines) if "tests from" in line and "ran" in line), "no summary")
    print(f"INFO {os.path.basename(argv[-1])}: {summary.strip()} in {time.monotonic() - started:.1f} s", flush=True)
    if r.returncode != 0:
        for line in lines:
            if "Failure" in line or "FAILED" in line or line.startswith(("Expected", "  Which", "Value of")):
                print("    " + line, flush=True)
    check(r.returncode == 0, f"status {r.returncode}: {r.stderr.strip()[-300:]}")
