"""The real web client in the real shell under Xvfb: a setting the page
changes lands in settings.json and comes back after a restart, the menu bar
carries the page's own sections and a click on one reaches the page, and a
file copied with xclip pastes into the page's terminal as a file with its
name and bytes. The page is driven only as a user would, with the mouse and
keys; what it did is read from the shell's store and the stand-in daemon.

The shell opens the web client of this tree (web/dist) through its URL
override, served with the daemon's routes by the stand-in in the shell's own
network namespace."""
import hashlib
import json
import subprocess
import sys
import urllib.parse

import pytest

from conftest import ARTIFACTS, ROOT
from test_boot import app, netns  # noqa: F401  (fixtures)
from test_shell_clipboard import Copier
from test_shell_menu import click, menu_bar, names

sys.path.insert(0, str(ROOT / "tests" / "lib"))
from zorvitest import wait_for  # noqa: E402
from zorvitest.daemon import Daemon  # noqa: E402

WEB = ROOT / "web"
ATSPI_PAGE = str(ROOT / "tests" / "shell" / "atspi_page_text.py")
PAGE_URL = "http://127.0.0.1:24543/session/main?view=term&node=api%3A2"


@pytest.fixture(scope="module")
def web_dist():
    """The built web client; built here when no build left one."""
    dist = WEB / "dist"
    if not (dist / "index.html").exists():
        subprocess.run(["npx", "vite", "build", "--logLevel", "warn"], cwd=WEB, check=True)
    return dist


@pytest.fixture
def daemon(tmp_path, netns, web_dist):  # noqa: F811
    d = Daemon(str(tmp_path / "daemon"), listen=("127.0.0.1:24543",), ns=netns, extra_args=["--web-root", str(web_dist)])
    d.start()
    yield d
    d.stop()


def stored(app):  # noqa: F811
    try:
        return json.loads((app.display.data / "settings.json").read_text())
    except (FileNotFoundError, ValueError):
        return {}


def choose(app, bus, pid, menu_title, item_name):  # noqa: F811
    """Opens a menu of the bar and clicks one of its items."""
    bar = menu_bar(app.display, pid, bus, lambda m: any(x["title"] == menu_title for x in m))
    menu = next(m for m in bar if m["title"] == menu_title)
    click(app.display, menu)
    opened = menu_bar(app.display, pid, bus,
                      lambda m: any(x["title"] == menu_title and x["items"] and x["items"][0]["w"] > 1 for x in m))
    item = next(i for i in next(m for m in opened if m["title"] == menu_title)["items"] if i["name"] == item_name)
    click(app.display, item)


def page_focus(app, bus):  # noqa: F811
    """What has the focus in the page, as the accessibility tree tells."""
    env = dict(app.display.env, DBUS_SESSION_BUS_ADDRESS=bus)
    out = subprocess.run(["/usr/bin/python3", ATSPI_PAGE, str(app.proc.pid)], env=env, capture_output=True, text=True,
                         timeout=30).stdout
    return (json.loads(out or "null") or {}).get("focused", [])


def settled_bar(app, bus):  # noqa: F811
    """The bar once the page has named its host tab: the page re-sends its
    menu as the tab titles arrive, and a bar rebuilt while open loses a click."""
    return menu_bar(app.display, app.proc.pid, bus,
                    lambda m: len(m) > 4 and m[4]["title"] == "Tabs" and any(" · " in (i["name"] or "") for i in m[4]["items"]))


def start_in_session(app, bus):  # noqa: F811
    app.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus, "ZORVI_DESKTOP_URL": PAGE_URL})
    window = app.display.find_window()
    app.display.x("xdotool", "windowactivate", "--sync", window, check=False)
    settled_bar(app, bus)
    return window


def test_menu_choice_reaches_the_page_and_its_setting_survives_a_restart(app, daemon, session_bus):
    start_in_session(app, session_bus)

    # The page described its sections; the shell added its own around them.
    bar = settled_bar(app, session_bus)
    assert [m["title"] for m in bar] == ["Zorvi", "Edit", "View", "Go", "Tabs", "Window"]
    view = names(bar[2])
    assert view[:4] == ["Toggle Sidebar", "Switch Sidebar: Workspaces / Agents", "Collapse All", "Expand All"]
    assert ["Bigger Text", "Smaller Text", "Actual Size"] == view[view.index("Bigger Text"):view.index("Bigger Text") + 3]
    assert names(bar[3])[:2] == ["Jump to…", "Focus Terminal / Chat Input"]
    assert names(bar[4])[:3] == ["New Tab", "Close Tab", "-"]
    assert "Settings…" in names(bar[0])

    # A click on the page's item runs the page's action, which stores its setting through the shell.
    choose(app, session_bus, app.proc.pid, "View", "Toggle Sidebar")
    wait_for(lambda: stored(app).get("zorvi.sidebar.hidden") == "1",
             30, "the hidden sidebar in settings.json", interval=0.25)
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    app.display.x("import", "-window", "root", str(ARTIFACTS / "desktop-page-sidebar-hidden.png"))
    app.stop()

    # Next launch: the page starts from the seeded value, so the same choice shows the sidebar again.
    assert stored(app)["zorvi.sidebar.hidden"] == "1"
    start_in_session(app, session_bus)
    choose(app, session_bus, app.proc.pid, "View", "Toggle Sidebar")
    wait_for(lambda: stored(app).get("zorvi.sidebar.hidden") == "0",
             30, "the shown sidebar in settings.json", interval=0.25)


def test_file_copied_with_xclip_pastes_into_the_terminal_with_its_name_and_bytes(app, daemon, session_bus, tmp_path):
    window = start_in_session(app, session_bus)
    wait_for(lambda: daemon.requests("/gateway/v1/pty"),
             30, "the page's terminal stream", interval=0.25)

    report = tmp_path / "Q3 report.pdf"
    report.write_bytes(b"%PDF-1.4\n" + bytes(range(256)) * 40 + b"\x00\xff end")
    copier = Copier(app.display)
    try:
        # as a file manager writes it: a percent-encoded file URL
        copier.copy("text/uri-list", f"file://{urllib.parse.quote(str(report))}\r\n".encode())
        geo = app.display.x("xdotool", "getwindowgeometry", window)
        w, h = [int(v) for v in geo.split("Geometry: ")[1].split()[0].split("x")]

        def terminal_takes_keys():
            # clicked until the terminal's input has the focus: a click before it is laid out misses it
            app.display.x("xdotool", "mousemove", "--window", window, str(w // 2), str(h * 3 // 5), "click", "1")
            return any(f["name"] == "Terminal input" for f in page_focus(app, session_bus))

        wait_for(terminal_takes_keys, 30, "the terminal to take the keys", interval=0.25)
        app.display.x("xdotool", "key", "ctrl+v")

        def uploads():
            status, _, body = daemon.request("GET", "/test/web")
            return json.loads(body)["uploads"] if status == 200 else []

        try:
            got = wait_for(uploads, 20, "the pasted file's upload", interval=0.25)
        except AssertionError:
            app.display.x("import", "-window", "root", str(ARTIFACTS / "desktop-page-paste-failed.png"))
            raise
        assert [(u["name"], u["size"], u["sha256"]) for u in got] == [
            ("Q3 report.pdf", report.stat().st_size, hashlib.sha256(report.read_bytes()).hexdigest())]
    finally:
        copier.stop()
