"""The whole road of a terminal in the real shell, with no local daemon: the
page's WebSocket goes through the embedded server's relay to the real bridge,
which runs real ssh to a fixture host and attaches its tmux session. A
command typed into the window runs in tmux there, and its output shows in
the window's pixels."""
import re
import subprocess

from conftest import ARTIFACTS
from test_boot import app, netns  # noqa: F401  (fixtures)
from test_shell_desktop_page import page_focus
from zorvitest import wait_for

# xterm's 256-colour palette entry 201 is pure magenta; nothing else on the page uses it
MAGENTA = (0xFF, 0x00, 0xFF)
# the connect page's Connect button (the light theme's accent)
CONNECT_BLUE = (0x2B, 0x56, 0xE4)
SESSION = "work"


def tree_for(session):
    return {"kind": "tmux", "capabilities": {}, "groups": [
        {"id": session, "label": session, "focused": True,
         "children": [{"id": session + ":0", "label": "0", "title": "sh", "focused": True,
                       "cwd": "/", "command": "sh", "paneCount": 1}]}]}


def screenshot(display, path):
    subprocess.run(["import", "-window", "root", str(path)], env=display.env, check=True, capture_output=True)


def count_pixels(display, path, rgb, box=None):
    """Pixels of exactly this colour, in the whole image or in box (left, top, right, bottom)."""
    args = ["convert", str(path)]
    if box:
        left, top, right, bottom = box
        args += ["-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage"]
    raw = subprocess.run(args + ["-depth", "8", "rgb:-"], env=display.env, check=True, capture_output=True).stdout
    want = bytes(rgb)
    return sum(1 for i in range(0, len(raw) - 2, 3) if raw[i:i + 3] == want)


def test_a_command_typed_in_the_window_runs_in_remote_tmux_and_shows(app, ssh_lab, remote_host, session_bus):  # noqa: F811
    host = remote_host()
    host.tmux("new-session", "-d", "-s", SESSION, "-x", "100", "-y", "30", "env PS1='$ ' sh")
    status, _, _ = host.daemon.request("POST", "/test/web", body={"hosts": {"": {"tree": tree_for(SESSION)}}})
    assert status == 200

    app.start(extra_env={"PATH": ssh_lab.env["PATH"], "DBUS_SESSION_BUS_ADDRESS": session_bus})
    app.wait_log("embedded web app listening at")
    assert "remote-only desktop mode" in app.log
    win = app.display.find_window()
    app.display.x("xdotool", "windowactivate", "--sync", win, check=False)
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    start = ARTIFACTS / "remote-terminal-start.png"

    def connect_page_drawn():
        screenshot(app.display, start)
        return count_pixels(app.display, start, CONNECT_BLUE) > 300

    wait_for(connect_page_drawn, 60, "the connect page's Connect button", interval=0.5)

    # the connect page: add the fixture host by its ssh name (the window is
    # 1280x800, the page's "ssh destination" field sits left of its middle).
    # The webview can hand the page a key ahead of the click before it, so
    # the name is typed once the click has focused the field.
    app.display.x("xdotool", "mousemove", "--window", win, "520", "434", "click", "1")
    wait_for(lambda: any(f["name"].startswith("ssh destination") for f in page_focus(app, session_bus)),
             30, "the ssh destination field focused by the click", interval=0.25)
    app.display.x("xdotool", "type", "--delay", "15", host.name)
    app.display.x("xdotool", "key", "Return")

    # the page attached: tmux on the fixture host has a client on the session
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    try:
        # ssh, the bridge's proxy and the host's daemon all start here: slow on a loaded machine
        wait_for(lambda: host.tmux("list-clients", "-t", SESSION, check=False).stdout.strip(),
                 120, "a tmux client on the fixture host", interval=0.25)
    except AssertionError:
        screenshot(app.display, ARTIFACTS / "remote-terminal-failed.png")
        raise AssertionError("no tmux client; shell log:\n%s\ndaemon requests: %s" % (
            app.log, [(r["method"], r["path"]) for r in host.daemon.requests()]))

    # Typed as soon as the terminal has the keyboard, as a user would once its
    # cursor turns solid: keys that reach it before its stream is open wait
    # for it. Until then the page may still be laying the terminal out, and a
    # key pressed then goes to the page, not to the terminal.
    geo = app.display.x("xdotool", "getwindowgeometry", win)
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geo).groups())
    focused = ARTIFACTS / "remote-terminal-focus.png"
    def terminal_has_keyboard():
        app.display.x("xdotool", "mousemove", "--window", win, str(w // 2), str(h * 3 // 5), "click", "1")
        subprocess.run(["import", "-window", win, str(focused)], env=app.display.env, check=True, capture_output=True)
        # a solid cursor block in the accent colour, inside the terminal's part of the window
        return count_pixels(app.display, focused, CONNECT_BLUE, (w // 5, h // 5, w * 4 // 5, h * 9 // 10)) > 100
    wait_for(terminal_has_keyboard,
             60, "the terminal's cursor to show it has the keyboard", interval=0.5)
    command = "printf '\\033[48;5;201m%40s\\033[0m\\n' ''; echo road-$((6*7))"
    app.display.x("xdotool", "type", "--delay", "15", command)
    app.display.x("xdotool", "key", "Return")

    pane = wait_for(lambda: (lambda t: t if "road-42" in t else None)(host.tmux("capture-pane", "-p", "-t", SESSION).stdout),
                    60, "the command's output in the remote pane", interval=0.25)
    assert "echo road-$((6*7))" in pane

    shot = ARTIFACTS / "remote-terminal.png"

    def magenta_shown():
        screenshot(app.display, shot)
        return count_pixels(app.display, shot, MAGENTA) > 2000

    wait_for(magenta_shown, 60, "the coloured bar in the window's pixels", interval=0.5)
