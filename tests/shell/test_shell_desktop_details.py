"""Desktop details of the shell's window: the size that unmaximizing gives
back, the application's icon, the window theme that follows the system
again, and file reveals that neither start a burst of openers nor report a
failed opener as success."""
import json
import os
import re
import signal
import stat

import pytest

from conftest import ARTIFACTS, SHELL
from page_driver import CommandFailed, PageDriver
from zorvitest import wait_for


def window_size(display, window):
    info = display.x("xwininfo", "-id", window)
    return int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1))


def maximized(display, window):
    return "MAXIMIZED_HORZ" in display.x("xprop", "-id", window, "_NET_WM_STATE", check=False)


def icons(display, window):
    """The window's _NET_WM_ICON images as {(width, height): [ARGB pixels]}."""
    raw = display.x("xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON")
    values = [int(v) for v in raw.split("=", 1)[1].replace(",", " ").split()]
    found = {}
    while len(values) >= 2:
        w, h = values[0], values[1]
        found[(w, h)] = values[2:2 + w * h]
        values = values[2 + w * h:]
    return found


def test_unmaximize_gives_back_the_normal_size_and_the_window_has_the_app_icon(display, shells):
    shell = display.start()
    shells.append(shell)
    window = display.find_window()

    images = icons(display, window)
    assert {(16, 16), (32, 32), (48, 48), (256, 256)} <= set(images), sorted(images)
    middle = images[(256, 256)][128 * 256 + 40]  # on the icon's blue, left of the mark
    assert middle & 0xFFFFFF == 0x7C9CFF and middle >> 24 == 0xFF, hex(middle)

    display.x("xdotool", "windowsize", "--sync", window, "900", "700", check=False)
    wait_for(lambda: window_size(display, window) == (900, 700), 10, "the window was not resized")
    display.x("wmctrl", "-i", "-r", window, "-b", "add,maximized_vert,maximized_horz")
    wait_for(lambda: maximized(display, window) and window_size(display, window)[0] > 1000, 10,
               "the window was not maximized")
    shell.send_signal(signal.SIGTERM)
    assert shell.wait(20) == 0
    saved = json.loads((display.data / ".window-state.json").read_text())["main"]
    assert (saved["width"], saved["height"], saved["maximized"]) == (900, 700, True), saved

    again = display.start()
    shells.append(again)
    window = display.find_window()
    wait_for(lambda: maximized(display, window), 20, "the window did not come back maximized")
    display.x("wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz")
    wait_for(lambda: not maximized(display, window) and window_size(display, window) == (900, 700), 10,
               f"unmaximized to {window_size(display, window)}, not 900x700")


@pytest.fixture
def page(display, shells):
    driver = PageDriver()
    shell = display.start(SHELL, args=["--url", driver.url])
    shells.append(shell)
    driver.wait_ready()
    yield driver, shell
    driver.close()


PREFERS_DARK = "return matchMedia('(prefers-color-scheme: dark)').matches;"


def test_following_the_system_again_gives_the_window_the_systems_theme(page):
    driver, _ = page
    assert driver.js(PREFERS_DARK) is False  # the display's own preference
    driver.js("document.documentElement.setAttribute('data-theme', 'dark');")
    wait_for(lambda: driver.js(PREFERS_DARK), 10, "the page's dark theme never reached the window")
    # The page follows the system again; what it shows was dark until now.
    driver.js("document.documentElement.setAttribute('data-theme-follows', 'system');")
    wait_for(lambda: driver.js(PREFERS_DARK) is False, 10, "the window stayed dark")


@pytest.fixture
def opener(tmp_path, display):
    """An xdg-open on PATH that records each start, fails for folders named
    "fails", and otherwise stays running until the test releases it."""
    bindir = tmp_path / "bin"
    bindir.mkdir()
    record, release = tmp_path / "opened", tmp_path / "release"
    script = bindir / "xdg-open"
    script.write_text(f"""#!/bin/sh
echo "$1" >> {record}
case "$1" in */fails) exit 4;; esac
while [ ! -e {release} ]; do sleep 0.05; done
""")
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    display.env["PATH"] = f"{bindir}:{os.environ['PATH']}"
    display.env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # no file manager service: the opener it is
    return record, release


def test_a_burst_of_reveals_starts_one_opener_and_a_failed_opener_is_an_error(opener, page, tmp_path):
    record, release = opener
    driver, _ = page
    item = tmp_path / "shown" / "report.txt"
    item.parent.mkdir()
    item.write_text("x")
    driver.js(f"window.reveals = Promise.all(Array.from({{length: 200}}, () => "
              f"window.__ZORVI__.core.invoke('reveal_path', {{path: {json.dumps(str(item))}}}))); return null;")
    # Answered only once the shell has handled every reveal sent before it.
    driver.call("persist_setting", {"key": "zorvi.after", "value": "reveals"})
    wait_for(record.exists, 10, "the opener never started")
    release.touch()
    assert driver.js("return window.reveals.then((answers) => answers.every((a) => a === null));", timeout=30)
    assert record.read_text().splitlines() == [str(item.parent)]

    failing = tmp_path / "fails" / "report.txt"
    failing.parent.mkdir()
    failing.write_text("x")
    with pytest.raises(CommandFailed):
        driver.call("reveal_path", {"path": str(failing)})
    assert record.read_text().splitlines() == [str(item.parent), str(failing.parent)]
