"""What a case's check says, and bounded waits.

A case fails by raising Failure (through `check`) with a text that says what
was seen, or skips itself by raising Skip when it cannot run here.
"""
import time


class Failure(Exception):
    """A case's check failed; the text says what was seen."""


class Skip(Exception):
    """Raised by a case that cannot run here (say, it needs root)."""


def check(cond, why):
    if not cond:
        raise Failure(why)


def poll(fn, timeout, interval=0.05):
    """Calls fn until it returns something true or timeout seconds pass; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)
