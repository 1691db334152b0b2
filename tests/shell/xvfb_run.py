#!/usr/bin/python3
"""Runs a command inside a fresh Xvfb display of its own.

Xvfb picks a free display number itself (-displayfd), so parallel runs never
race for one. Usage: xvfb_run.py [--wm] COMMAND [ARG...]
"""
import os
import subprocess
import sys
import time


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
    """Starts openbox on `display` and waits until it manages the screen."""
    env = dict(os.environ, DISPLAY=display)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                             capture_output=True, text=True).stdout
        if "window id" in out:
            break
        time.sleep(0.05)
    return wm


def main(argv):
    use_wm = argv[:1] == ["--wm"]
    if use_wm:
        argv = argv[1:]
    xvfb, display = start_xvfb()
    wm = start_wm(display) if use_wm else None
    try:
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
