#!/usr/bin/python3
"""Runs a command inside a fresh Xvfb display of its own.

Xvfb picks a free display number itself (-displayfd), so parallel runs never
race for one. Usage: xvfb_run.py [--wm] COMMAND [ARG...]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from zorvitest.wait import Deadline  # noqa: E402


def start_xvfb(size="1600x1000x24"):
    """Starts Xvfb; returns (process, display text like ':5')."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    data = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not data.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                proc.kill()
                proc.wait()
                raise RuntimeError("Xvfb did not report a display")
            data += chunk
    return proc, ":" + data.decode().strip()


def start_wm(display):
    """Starts openbox on `display` and waits until it manages the screen and
    says it keeps the active window, which tests read; an error if it never does."""
    env = dict(os.environ, DISPLAY=display)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = Deadline(60)
    while True:
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED"], env=env,
                             capture_output=True, text=True).stdout
        if "window id" in out and "_NET_ACTIVE_WINDOW" in out:
            return wm
        if wm.poll() is not None or deadline.passed():
            wm.kill()
            wm.wait()
            raise RuntimeError(f"openbox did not manage {display} (exit {wm.returncode}): {out.strip()!r}")
        time.sleep(0.05)


def main(argv):
    use_wm = argv[:1] == ["--wm"]
    if use_wm:
        argv = argv[1:]
    xvfb, display = start_xvfb()
    wm = None
    try:
        wm = start_wm(display) if use_wm else None
        return subprocess.run(argv, env=dict(os.environ, DISPLAY=display)).returncode
    finally:
        for proc in (wm, xvfb):
            if proc:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
