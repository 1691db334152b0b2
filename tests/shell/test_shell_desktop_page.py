"""The real web client in the real shell under Xvfb: a setting the page
changes lands in settings.json and comes back after a restart, the menu bar
carries the page's own sections and a click on one reaches the page, and a
file copied with xclip pastes into the page's terminal as a file with its
name and bytes. The page is driven only as a user would, with the mouse and
keys; what it did is read from the shell's store and the stand-in daemon."""
import hashlib
import json
import time

from conftest import ARTIFACTS
from test_boot import app, netns, ns_daemon  # noqa: F401  (fixtures)
from test_shell_clipboard import Copier
from test_shell_menu import click, menu_bar, names, session_bus  # noqa: F401  (fixture)

SESSION_PATH = "/session/main?view=term&node=api%3A2"


def wait(what, fn, timeout=30, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = fn()
        if v:
            return v
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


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


def start_in_session(app, bus):  # noqa: F811
    app.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus})
    app.wait_log("embedded web app listening at")
    window = app.display.find_window()
    app.display.x("xdotool", "windowactivate", "--sync", window, check=False)
    return window


def test_menu_choice_reaches_the_page_and_its_setting_survives_a_restart(app, ns_daemon, session_bus):  # noqa: F811
    ns_daemon()
    app.display.data.mkdir(parents=True, exist_ok=True)
    (app.display.data / "settings.json").write_text(json.dumps({"zorvi.desktop.lastSessionPath": SESSION_PATH}))
    start_in_session(app, session_bus)

    # The page described its sections; the shell added its own around them.
    bar = menu_bar(app.display, app.proc.pid, session_bus, lambda m: [x["title"] for x in m][2:5] == ["View", "Go", "Tabs"])
    assert [m["title"] for m in bar] == ["Zorvi", "Edit", "View", "Go", "Tabs", "Window"]
    view = names(bar[2])
    assert view[:4] == ["Toggle Sidebar", "Switch Sidebar: Workspaces / Agents", "Collapse All", "Expand All"]
    assert ["Bigger Text", "Smaller Text", "Actual Size"] == view[view.index("Bigger Text"):view.index("Bigger Text") + 3]
    assert names(bar[3])[:2] == ["Jump to…", "Focus Terminal / Chat Input"]
    assert "Settings…" in names(bar[0])

    # A click on the page's item runs the page's action, which stores its setting through the shell.
    choose(app, session_bus, app.proc.pid, "View", "Toggle Sidebar")
    wait("the hidden sidebar in settings.json", lambda: stored(app).get("zorvi.sidebar.hidden") == "1")
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    app.display.x("import", "-window", "root", str(ARTIFACTS / "desktop-page-sidebar-hidden.png"))
    app.stop()

    # Next launch: the page starts from the seeded value, so the same choice shows the sidebar again.
    assert stored(app)["zorvi.sidebar.hidden"] == "1"
    start_in_session(app, session_bus)
    menu_bar(app.display, app.proc.pid, session_bus, lambda m: [x["title"] for x in m][2:3] == ["View"])
    choose(app, session_bus, app.proc.pid, "View", "Toggle Sidebar")
    wait("the shown sidebar in settings.json", lambda: stored(app).get("zorvi.sidebar.hidden") == "0")


def test_file_copied_with_xclip_pastes_into_the_terminal_with_its_name_and_bytes(app, ns_daemon, session_bus, tmp_path):  # noqa: F811
    daemon = ns_daemon()
    app.display.data.mkdir(parents=True, exist_ok=True)
    (app.display.data / "settings.json").write_text(json.dumps({"zorvi.desktop.lastSessionPath": SESSION_PATH}))
    window = start_in_session(app, session_bus)
    wait("the page's terminal stream", lambda: daemon.requests("/gateway/v1/pty"))

    report = tmp_path / "Q3 report.pdf"
    report.write_bytes(b"%PDF-1.4\n" + bytes(range(256)) * 40 + b"\x00\xff end")
    copier = Copier(app.display)
    try:
        copier.copy_files([report])
        geo = app.display.x("xdotool", "getwindowgeometry", window)
        w, h = [int(v) for v in geo.split("Geometry: ")[1].split()[0].split("x")]
        time.sleep(1)
        app.display.x("xdotool", "mousemove", "--window", window, str(w // 2), str(h * 3 // 5), "click", "1")
        time.sleep(0.3)
        app.display.x("xdotool", "key", "ctrl+v")

        def uploads():
            status, _, body = daemon.request("GET", "/test/web")
            return json.loads(body)["uploads"] if status == 200 else []

        try:
            got = wait("the pasted file's upload", uploads, timeout=20)
        except AssertionError:
            app.display.x("import", "-window", "root", str(ARTIFACTS / "desktop-page-paste-failed.png"))
            raise
        assert [(u["name"], u["size"], u["sha256"]) for u in got] == [
            ("Q3 report.pdf", report.stat().st_size, hashlib.sha256(report.read_bytes()).hexdigest())]
    finally:
        copier.stop()
