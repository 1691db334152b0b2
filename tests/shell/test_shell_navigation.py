"""Navigation policy through the real webview: loopback pages stay in the
window, http(s) links and new windows go to the desktop's opener (argv only),
other schemes are refused without opening anything."""
import http.server
import os
import re
import stat
import threading
import time

from conftest import ARTIFACTS
from zorvitest import poll_until

PAGE = """<!doctype html><title>start</title><script>
addEventListener('load', () => {
  location.href = 'mailto:someone@example.com';
  setTimeout(() => { location.href = 'file:///etc/passwd'; }, 200);
  setTimeout(() => { location.href = 'https://example.com/external;$(touch /tmp/zorvi-pwned)'; }, 400);
  setTimeout(() => { location.href = 'http://localhost:' + location.port + '/second'; }, 900);
});
</script>"""

# A link that asks for a new window, covering the whole page; the page tells
# once it has loaded.
SECOND = """<!doctype html><title>second</title>
<a href="https://example.org/popup?a=1&amp;b=2" target="_blank"
   style="position:fixed;inset:0;display:block">new window</a>
<script>addEventListener('load', () => fetch('/second-loaded'));</script>"""


def serve_pages(seen, page_for, host="127.0.0.1"):
    """A loopback page server; "{other}" in a page becomes its own port."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            seen.append(self.path)
            body = page_for(self.path).replace("{other}", str(self.server.server_address[1])).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer((host, 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def recording_opener(tmp_path):
    """A desktop opener first on PATH that records each argument; (PATH, record)."""
    bindir = tmp_path / "bin"
    bindir.mkdir()
    record = tmp_path / "opened"
    opener = bindir / "xdg-open"
    opener.write_text(f'#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done >> "{record}"\n')
    opener.chmod(opener.stat().st_mode | stat.S_IXUSR)
    return f"{bindir}:{os.environ['PATH']}", record


def test_links_leave_for_the_opener_and_loopback_pages_stay(display, shells, tmp_path):
    seen = []
    server = serve_pages(seen, lambda path: PAGE if path == "/start" else SECOND)
    path, record = recording_opener(tmp_path)
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/start"
        shell = display.start(extra_env={"PATH": path}, args=["--url", url])
        shells.append(shell)
        poll_until(lambda: "/second-loaded" in seen, 20, interval=0.1)
        assert "/second-loaded" in seen, seen
        window = display.find_window()
        display.x("xdotool", "mousemove", "--window", window, "640", "400", "click", "1")
        expected = sorted([
            "https://example.org/popup?a=1&b=2",
            "https://example.com/external;$(touch%20/tmp/zorvi-pwned)",
        ])

        def opened():
            return sorted(record.read_text().splitlines()) if record.exists() else []

        poll_until(lambda: opened() == expected, 10, interval=0.1)
        assert opened() == expected
        assert not os.path.exists("/tmp/zorvi-pwned")
    finally:
        server.shutdown()


# The top page holds two frames: one on another loopback origin that then
# moves on to a third (its own server under the name localhost), one on an
# https address the window itself would never show. It also asks for a new
# window without any click. A link in the corner asks for one with a click.
FRAMES = """<!doctype html><title>frames</title>
<iframe src="http://127.0.0.1:{other}/inner"></iframe>
<iframe src="https://example.invalid/framed"></iframe>
<a href="https://example.org/asked" target="_blank"
   style="position:fixed;right:0;bottom:0;width:80px;height:80px;display:block"></a>
<script>
window.open('https://example.org/unasked', '_blank');
setTimeout(() => fetch('/still-here'), 2500);
</script>"""
INNER = """<!doctype html><title>inner</title><script>
setTimeout(() => { location.href = 'http://localhost:{other}/moved'; }, 300);
</script>"""


def test_frames_load_what_they_navigate_to_and_nothing_opens_unasked(display, shells, tmp_path):
    seen_top, seen_other = [], []
    other = serve_pages(seen_other, lambda path: INNER if path == "/inner" else "<p>moved</p>")
    top = serve_pages(seen_top, lambda path: FRAMES.replace("{other}", str(other.server_address[1])))
    path, record = recording_opener(tmp_path)
    try:
        url = f"http://127.0.0.1:{top.server_address[1]}/frames"
        shell = display.start(extra_env={"PATH": path}, args=["--url", url])
        shells.append(shell)
        poll_until(lambda: "/still-here" in seen_top, 20, interval=0.1)
        # The top page stayed; the frame loaded both of its pages.
        assert "/still-here" in seen_top, seen_top
        assert seen_other[:2] == ["/inner", "/moved"], seen_other
        window = display.find_window()
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        display.x("import", "-window", window, str(ARTIFACTS / "frames-in-shell.png"))
        # A window asked for with a click goes to the opener, after anything
        # the unasked one might have sent there.
        width, height = (int(v) for v in re.search(r"Geometry: (\d+)x(\d+)",
                                                   display.x("xdotool", "getwindowgeometry", window)).groups())
        display.x("xdotool", "mousemove", "--window", window, str(width - 40), str(height - 40), "click", "1")
        poll_until(lambda: record.exists() and record.read_text().strip(), 10, interval=0.1)
        assert record.exists() and record.read_text().splitlines() == ["https://example.org/asked"], \
            record.read_text() if record.exists() else "nothing opened"
    finally:
        top.shutdown()
        other.shutdown()


def test_a_refused_top_navigation_never_reaches_its_target(display, shells, tmp_path):
    """127.0.0.2 is no loopback name of the policy: the window refuses it and
    opens it outside, the target gets no request for it from the window, and
    the page that asked stays and keeps running; a frame may still load it."""
    seen_target, seen_top = [], []
    target = serve_pages(seen_target, lambda path: "<p>target</p>", host="127.0.0.2")
    base = f"http://127.0.0.2:{target.server_address[1]}"
    page = f"""<!doctype html><title>start</title>
<iframe src="{base}/framed"></iframe><script>
addEventListener('load', () => {{ location.href = '{base}/top'; setTimeout(() => fetch('/after'), 1500); }});
</script>"""
    top = serve_pages(seen_top, lambda path: page)
    path, record = recording_opener(tmp_path)
    try:
        shell = display.start(extra_env={"PATH": path}, args=["--url", f"http://127.0.0.1:{top.server_address[1]}/"])
        shells.append(shell)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (record.exists() and "/after" in seen_top):
            time.sleep(0.1)
        assert "/after" in seen_top, display.output(shell)
        opened = record.read_text().splitlines()
        assert opened and set(opened) == {f"{base}/top"}, opened
        assert "/top" not in seen_target and "/framed" in seen_target, seen_target
    finally:
        top.shutdown()
        target.shutdown()
