"""Text selected in the page's terminal, in the real shell under Xvfb, read
back by xclip as another application would: the X primary selection as soon
as the mouse selects it, and the clipboard after Ctrl+Shift+C and after
Edit > Copy. The terminal is the stand-in daemon's real shell, reached
through the shell's URL override as in test_shell_desktop_page."""
import json
import re
import subprocess

from test_boot import app, netns  # noqa: F401  (fixtures)
from test_shell_desktop_page import choose, daemon, page_focus, start_in_session, web_dist  # noqa: F401  (fixtures)

from conftest import ARTIFACTS
from zorvitest import wait_for

# every row of the screen full of these letters, so any drag across it selects some
FILL = "clear; for i in $(seq 1 40); do printf 'COPY%.0s' $(seq 1 40); echo; done"
SELECTED = re.compile(r"^(?:COPY|OPY|PY|Y)(?:COPY)*(?:C|CO|COP)?$")


def pty_inputs(daemon):  # noqa: F811
    status, _, body = daemon.request("GET", "/test/pty")
    if status != 200:
        return ""
    streams = json.loads(body)["streams"]
    return "".join(m.get("data", "") for s in streams for m in s["received"] if m.get("type") == "input")


def stream_sized(daemon):
    status, _, body = daemon.request("GET", "/test/pty")
    if status != 200:
        return False
    return any(m.get("type") == "resize" for s in json.loads(body)["streams"] for m in s["received"])


def xclip_out(display, selection):
    r = subprocess.run(["xclip", "-o", "-selection", selection], env=display.env, capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else ""


def test_a_terminal_selection_reaches_primary_and_the_clipboard_as_plain_text(app, daemon, session_bus):
    window = start_in_session(app, session_bus)
    # Keys typed before the page's socket is open are dropped by design; the
    # page sends its terminal's size once it is, so wait for that.
    wait_for(lambda: stream_sized(daemon), 30, "the page's terminal stream open", interval=0.25)
    geo = app.display.x("xdotool", "getwindowgeometry", window)
    w, h = [int(v) for v in re.search(r"Geometry: (\d+)x(\d+)", geo).groups()]
    x, y = w // 2, h * 3 // 5

    def terminal_focused():
        return any(f["name"] == "Terminal input" for f in page_focus(app, session_bus))

    # The webview hands the page a key ahead of a mouse press it has not yet
    # delivered, so a key typed straight after the click can land on the page
    # before the click focuses the terminal: type once the terminal has it.
    # Typed again only when the keys never reached the shell: a second run
    # would clear the screen under the selection made from the first.
    def typed():
        app.display.x("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")
        wait_for(terminal_focused, 30, "the terminal focused by the click", interval=0.25)
        app.display.x("xdotool", "type", "--delay", "10", FILL + "\n")
        try:
            wait_for(lambda: "seq 1 40" in pty_inputs(daemon), 20, "the typed command at the shell", interval=0.25)
            return True
        except AssertionError:
            return False

    wait_for(typed, 90, "the command typed into the terminal", interval=0.5)

    def dragged():
        app.display.x("xdotool", "mousemove", "--window", window, str(x), str(y), "mousedown", "1",
                      "mousemove", "--window", window, str(x + 60), str(y),
                      "mousemove", "--window", window, str(x + 200), str(y), "mouseup", "1")
        text = xclip_out(app.display, "primary")
        return text if SELECTED.match(text) and len(text) > 8 else None

    try:
        selected = wait_for(dragged, 40, "the selection in the X primary selection", interval=1)
    except AssertionError:
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        app.display.x("import", "-window", "root", str(ARTIFACTS / "terminal-copy-failed.png"))
        raise

    def clipboard_is(want):
        return lambda: xclip_out(app.display, "clipboard") == want

    def put_on_clipboard(text):
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, text=True, env=app.display.env,
                       check=True)
        wait_for(clipboard_is(text), 30, "the clipboard replaced", interval=0.25)

    typed_before_copies = pty_inputs(daemon)
    assert FILL in typed_before_copies
    put_on_clipboard("before")
    app.display.x("xdotool", "key", "ctrl+shift+c")
    try:
        wait_for(clipboard_is(selected),
                 30, "Ctrl+Shift+C's text on the clipboard", interval=0.25)
    except AssertionError:
        targets = app.display.x("xclip", "-o", "-selection", "clipboard", "-t", "TARGETS", check=False)
        raise AssertionError(f"clipboard {xclip_out(app.display, 'clipboard')!r}, targets {targets!r}")

    put_on_clipboard("before")
    choose(app, session_bus, app.proc.pid, "Edit", "Copy")
    wait_for(clipboard_is(selected), 30, "Edit > Copy's text on the clipboard", interval=0.25)

    # neither copy typed anything into the terminal
    assert pty_inputs(daemon) == typed_before_copies
