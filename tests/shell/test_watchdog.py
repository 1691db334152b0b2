"""The web-content watchdog in the real shell, in an X display without a
window manager, so the window never has the focus. Test limits (checks
every 0.5 s, a 1-byte footprint limit, 3 s out of focus) make it act at
once: the pid that its web-process extension reports is our WebKit child,
it is killed, a new web process takes over and the page is shown again;
however often it does so. A web process that ends by itself three times
in a minute leaves the stopped message instead, in the user's language."""
import http.server
import json
import os
import re
import subprocess
import threading
import time

import pytest

from conftest import ARTIFACTS, TESTHOST
import xvfb_run
from zorvitest import wait_for

ATSPI_PAGE = os.path.join(os.path.dirname(__file__), "atspi_page_text.py")
KILL = re.compile(r"\[webcontent-watchdog\] recycling web content pid (\d+) at (\d+) MB")


def web_children(parent):
    """Pids of the WebKit web processes that are children of `parent`."""
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == parent and name == "WebKitWebProces":
            found.add(int(entry))
    return found


class Page(http.server.ThreadingHTTPServer):
    """Serves a page whose script reports that it ran."""

    def __init__(self):
        self.hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(handler):
                self.hits.append(handler.path.split("?")[0])
                body = (b"<!doctype html><title>watched</title><body style='background:#2a6;font:40px sans-serif'>"
                        b"<h1>watched page</h1><script>fetch('/shown?' + Date.now())</script>")
                handler.send_response(200)
                handler.send_header("Content-Type", "text/html")
                handler.send_header("Cache-Control", "no-store")
                handler.send_header("Content-Length", str(len(body)))
                handler.end_headers()
                handler.wfile.write(body)

        super().__init__(("127.0.0.1", 0), Handler)
        self.daemon_threads = True
        threading.Thread(target=self.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server_address[1]}/"


def screen_pixel(env, path, x, y):
    """Takes a screenshot into `path`; returns the colour at (x, y)."""
    subprocess.run(["import", "-window", "root", str(path)], env=env, check=True)
    out = subprocess.run(["convert", str(path), "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split(","))


@pytest.fixture
def bare_display(tmp_path):
    xvfb, name = xvfb_run.start_xvfb()
    yield name
    xvfb.terminate()
    xvfb.wait(5)


def test_watchdog_kills_the_unfocused_web_process_and_the_page_comes_back(tmp_path, bare_display):
    page = Page()
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ, DISPLAY=bare_display, HOME=str(home), ZORVI_DESKTOP_URL=page.url,
               ZORVI_TEST_WATCHDOG="500,1,3")
    env.pop("XDG_DATA_HOME", None)
    shell = subprocess.Popen([str(TESTHOST)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    kills, seen_children = [], set()
    stop = threading.Event()

    def read_stderr():
        for line in shell.stderr:
            if m := KILL.search(line):
                kills.append(int(m.group(1)))

    def watch_children():
        while not stop.is_set():
            seen_children.update(web_children(shell.pid))
            time.sleep(0.02)

    threads = [threading.Thread(target=f, daemon=True) for f in (read_stderr, watch_children)]
    for t in threads:
        t.start()
    try:
        wait_for(lambda: page.hits.count("/shown") >= 1, 30)
        # Without a window manager GTK takes the focus itself, and counts a
        # pointer over the window as focus: out of focus means the focus on
        # the root window and the pointer parked outside. The focus comes
        # back while each new web process loads, so a slow load is never
        # killed before its page shows.
        x = lambda *args: subprocess.run(args, env=env, capture_output=True, text=True, check=True).stdout  # noqa: E731
        window = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Zorvi$").split(), 10)[0]
        root = re.search(r"Window id: (0x[0-9a-f]+)", x("xwininfo", "-root")).group(1)

        def unfocus():
            x("xdotool", "mousemove", "1599", "999")
            x("xdotool", "windowfocus", root)

        def focus():
            x("xdotool", "mousemove", "--window", window, "200", "200")

        # The watchdog's own kills are not crashes: each one reloads the page,
        # however many there are in a minute.
        for round in range(1, 5):
            unfocus()
            wait_for(lambda: len(kills) >= round, 30, "kill %d" % round)
            focus()
            wait_for(lambda: page.hits.count("/shown") >= round + 1, 30, "the page shown after kill %d" % round)
            if round == 1:
                first = kills[0]
                assert first in seen_children, "the killed pid was not our WebKit web process"
                fresh = wait_for(lambda: web_children(shell.pid) - {first}, 5)
                assert first not in web_children(shell.pid)
                assert fresh
                ARTIFACTS.mkdir(parents=True, exist_ok=True)
                shot = ARTIFACTS / "watchdog-reloaded.png"
                wait_for(lambda: screen_pixel(env, shot, 600, 600) == (0x22, 0xaa, 0x66), 15,
                         "the page colour on screen", interval=0.25)
        assert len(set(kills)) == len(kills), kills
        assert shell.poll() is None
    finally:
        stop.set()
        shell.terminate()
        try:
            shell.wait(15)
        except subprocess.TimeoutExpired:
            shell.kill()
            shell.wait()
        page.shutdown()


def page_text(env, pid):
    out = subprocess.run(["/usr/bin/python3", ATSPI_PAGE, str(pid)], env=env, capture_output=True, text=True,
                         timeout=30).stdout
    return json.loads(out or "null")


@pytest.mark.parametrize("stored, languages, heading, button", [
    ("de", "fr", "Die Seite wurde angehalten", "Neu laden"),
    (None, "zh_TW.UTF-8", "頁面已停止", "重新載入"),
    (None, "C", "The page stopped", "Reload"),
], ids=["stored-choice", "locale", "english"])
def test_a_web_process_that_keeps_ending_leaves_the_stopped_message(tmp_path, bare_display, session_bus, stored,
                                                                    languages, heading, button):
    """The message is in the page's language (the stored choice, else the
    locale), and its Reload button brings the page back."""
    page = Page()
    home = tmp_path / "home"
    data = home / ".local" / "share" / "dev.zorvi.desktop"
    data.mkdir(parents=True)
    if stored:
        (data / "settings.json").write_text(json.dumps({"zorvi.language": stored}))
    env = dict(os.environ, DISPLAY=bare_display, HOME=str(home), ZORVI_DESKTOP_URL=page.url, LANGUAGE=languages,
               DBUS_SESSION_BUS_ADDRESS=session_bus)
    env.pop("XDG_DATA_HOME", None)
    shell = subprocess.Popen([str(TESTHOST)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Three ends are reloaded; the fourth leaves the stopped message.
        for ended in range(4):
            wait_for(lambda: page.hits.count("/shown") >= ended + 1, 30)
            victim = wait_for(lambda: web_children(shell.pid), 10)
            for pid in victim:
                os.kill(pid, 9)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        shot = ARTIFACTS / f"watchdog-stopped-{stored or languages}.png"
        wait_for(lambda: screen_pixel(env, shot, 300, 200) == (0x15, 0x17, 0x1c), 15, "the page colour on screen",
                 interval=0.25)
        shown = wait_for(lambda: (t := page_text(env, shell.pid)) and t["headings"] == [heading] and t, 30)
        assert [b["name"] for b in shown["buttons"]] == [button]
        assert page.hits.count("/shown") == 4, page.hits

        reload = shown["buttons"][0]
        subprocess.run(["xdotool", "mousemove", str(reload["x"] + reload["w"] // 2),
                        str(reload["y"] + reload["h"] // 2), "click", "1"], env=env, check=True)
        wait_for(lambda: page.hits.count("/shown") >= 5, 30)
        assert shell.poll() is None
    finally:
        shell.terminate()
        try:
            shell.wait(15)
        except subprocess.TimeoutExpired:
            shell.kill()
            shell.wait()
        page.shutdown()
