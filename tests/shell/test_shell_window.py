"""The desktop shell's window, single instance, exit and child stopping,
run as whole programs in a real X display with a window manager."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from conftest import ARTIFACTS, TESTHOST
from zorvitest import poll_until

FAKE_CHILD = os.path.join(os.path.dirname(__file__), "fake_child.py")


def close_with_window_manager(display, window):
    # Asks openbox to close the window, which sends WM_DELETE_WINDOW as its
    # close button does; unlike a key press it cannot miss a focus change.
    display.x("wmctrl", "-i", "-c", window)


def wait_exit(display, proc, timeout):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        # Where every thread stood tells a slow exit from a close never seen.
        stacks = subprocess.run(["gdb", "-p", str(proc.pid), "-batch", "-ex", "thread apply all bt 12"],
                                capture_output=True, text=True, timeout=60).stdout if shutil.which("gdb") else ""
        raise AssertionError(f"the shell did not exit within {timeout} s\n{display.output(proc)}\n{stacks[-8000:]}")
    finally:
        if proc.poll() is None:
            proc.kill()


def read_marker(path):
    return path.read_text().splitlines() if path.exists() else []


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def window_size(display, window):
    info = display.x("xwininfo", "-id", window)
    return int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1))


def test_window_follows_template_and_second_launch_focuses_first(display, shells):
    first = display.start()
    shells.append(first)
    window = display.find_window()

    info = display.x("xwininfo", "-id", window)
    assert re.search(r"Width: 1280\b", info) and re.search(r"Height: 800\b", info), info
    hints = display.x("xprop", "-id", window, "WM_NORMAL_HINTS")
    assert "minimum size: 600 by 400" in hints, hints
    assert display.x("xdotool", "getwindowname", window).strip() == "Zorvi"

    # The window manager cannot make it smaller than the minimum: it answers
    # the request with the smallest size the hints allow.
    display.x("xdotool", "windowsize", "--sync", window, "300", "200", check=False)
    answered = poll_until(lambda: window_size(display, window) != (1280, 800), 10)
    width, height = window_size(display, window)
    assert answered, "the window manager never answered the smaller size"
    assert width >= 600 and height >= 400, (width, height)
    display.x("xdotool", "windowsize", "--sync", window, "1280", "800", check=False)
    assert poll_until(lambda: window_size(display, window) == (1280, 800), 10), window_size(display, window)

    # Screenshot once the start page has painted (more than a few colours).
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    shot = ARTIFACTS / "shell-window.png"
    deadline = time.monotonic() + 15
    colours = 0
    content = ARTIFACTS / "shell-window-content.png"
    while time.monotonic() < deadline and colours < 50:
        time.sleep(0.2)
        display.x("import", "-window", window, str(content))
        colours = int(display.x("identify", "-format", "%k", str(content)))
    assert colours >= 50, "the page never painted"
    display.x("import", "-window", "root", str(shot))

    # The boot pass has logged what it did (daemon search, bridge, server).
    log = display.data / "shell.log"
    assert log.exists(), "shell.log was not created in the data folder"
    assert "embedded web app listening at http://127.0.0.1:" in log.read_text()

    # A second launch wakes the first: minimized, then shown and focused.
    display.x("xdotool", "windowminimize", "--sync", window)
    second = display.start()
    assert wait_exit(display, second, 10) == 0
    def shown_and_active():
        return ("IsViewable" in display.x("xwininfo", "-id", window)
                and display.x("xdotool", "getactivewindow", check=False).strip() == window)

    if not poll_until(shown_and_active, 30, interval=0.1):
        raise AssertionError("the first window is not shown and active: %s\nroot: %s\nwindow manager: %s" % (
            display.x("xwininfo", "-id", window), display.x("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False),
            "running" if display.wm.poll() is None else f"exited {display.wm.returncode}"))
    assert display.x("xdotool", "search", "--onlyvisible", "--name", "^Zorvi$").split() == [window]
    assert first.poll() is None


    first.send_signal(signal.SIGTERM)
    assert wait_exit(display, first, 10) == 0
    assert (display.data / ".window-state.json").stat().st_mode & 0o777 == 0o600


def test_closing_window_exits_zero_and_stops_fake_children(display, shells, tmp_path):
    bridge_marker = tmp_path / "bridge"
    daemon_marker = tmp_path / "daemon"
    shell = display.start(TESTHOST, {
        "ZORVI_TESTHOST_BRIDGE": f"exec {sys.executable} {FAKE_CHILD} {bridge_marker}",
        "ZORVI_TESTHOST_DAEMON": f"exec {sys.executable} {FAKE_CHILD} {daemon_marker}",
    })
    shells.append(shell)
    window = display.find_window()
    poll_until(lambda: read_marker(bridge_marker) and read_marker(daemon_marker), 10)
    bridge_pid = int(read_marker(bridge_marker)[0].split()[1])
    daemon_pid = int(read_marker(daemon_marker)[0].split()[1])

    began = time.monotonic()
    close_with_window_manager(display, window)
    assert wait_exit(display, shell, 15) == 0
    assert time.monotonic() - began < 5
    assert "TERM" in read_marker(bridge_marker)
    assert "TERM" not in read_marker(daemon_marker)  # the daemon is killed at once
    assert not pid_alive(bridge_pid) and not pid_alive(daemon_pid)


def test_bridge_ignoring_term_is_killed_after_grace_period(display, shells, tmp_path):
    bridge_marker = tmp_path / "bridge"
    shell = display.start(TESTHOST, {
        "ZORVI_TESTHOST_BRIDGE": f"exec {sys.executable} {FAKE_CHILD} {bridge_marker} ignore-term",
    })
    shells.append(shell)
    window = display.find_window()
    poll_until(lambda: read_marker(bridge_marker), 10)
    bridge_pid = int(read_marker(bridge_marker)[0].split()[1])

    began = time.monotonic()
    close_with_window_manager(display, window)
    assert wait_exit(display, shell, 20) == 0
    took = time.monotonic() - began
    assert 5.5 < took < 9, took
    assert "TERM" in read_marker(bridge_marker)
    assert not pid_alive(bridge_pid)
