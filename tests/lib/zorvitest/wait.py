"""Waiting for conditions, never for a fixed time.

A wait ends as soon as its condition holds; its timeout only bounds a failing
test. ZORVI_TEST_TIME_SCALE (default 1) stretches every timeout for slow or
heavily loaded machines.
"""

import os
import time

SCALE = float(os.environ.get("ZORVI_TEST_TIME_SCALE", "1") or "1")


def scaled(seconds):
    return seconds * SCALE


class Deadline:
    """A monotonic deadline: `left()` seconds remain, `passed()` when none."""

    def __init__(self, seconds):
        self.end = time.monotonic() + scaled(seconds)

    def left(self):
        return max(0.0, self.end - time.monotonic())

    def passed(self):
        return time.monotonic() >= self.end


def poll_until(cond, timeout=20.0, interval=0.02):
    """Polls `cond` until it returns something truthy or `timeout` seconds
    have passed; returns its last value, so the caller's own assert can show
    what was seen."""
    deadline = Deadline(timeout)
    while True:
        value = cond()
        if value or deadline.passed():
            return value
        time.sleep(min(interval, deadline.left()) or interval)


def wait_for(cond, timeout=20.0, what="condition", interval=0.02):
    """Polls `cond` until it returns something truthy and returns that value;
    AssertionError naming `what` once `timeout` seconds have passed."""
    value = poll_until(cond, timeout, interval)
    if not value:
        raise AssertionError("timed out after %.1f s waiting for %s" % (scaled(timeout), what))
    return value
