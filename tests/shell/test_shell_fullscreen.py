"""The page's root element carries "zorvi-fullscreen" exactly while the
window is in full screen, and a page loaded in full screen gets it at load."""
import http.server
import threading
import urllib.parse

from x11_wm_state import set_fullscreen
from zorvitest import wait_for

# Reports its state every 100 ms; follows "go" to the second page.
PAGE = b"""<!doctype html><title>fs</title><script>
setInterval(async () => {
  const on = document.documentElement.classList.contains('zorvi-fullscreen');
  const r = await fetch('/state?fs=' + on + '&page=' + location.pathname, { cache: 'no-store' });
  if ((await r.text()) === 'go' && location.pathname === '/one') location.href = '/two';
}, 100);
</script>"""


def test_fullscreen_class_follows_the_window(display, shells):
    states = []
    navigate = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            url = urllib.parse.urlparse(self.path)
            body = PAGE
            if url.path == "/state":
                q = urllib.parse.parse_qs(url.query)
                state = (q["page"][0], q["fs"][0])
                if not states or states[-1] != state:
                    states.append(state)
                body = b"go" if navigate.is_set() else b"stay"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def wait_for_state(state):
        try:
            wait_for(lambda: states and states[-1] == state, 20, "the page to report %s" % (state,))
        except AssertionError:
            raise AssertionError("reported: %s" % states) from None

    try:
        shell = display.start(args=["--url", f"http://127.0.0.1:{server.server_address[1]}/one"])
        shells.append(shell)
        window = display.find_window()
        wait_for_state(("/one", "false"))
        set_fullscreen(display.name, window, True)
        wait_for_state(("/one", "true"))
        navigate.set()
        wait_for_state(("/two", "true"))
        assert ("/two", "false") not in states, states  # set at load, never seen without it
        set_fullscreen(display.name, window, False)
        wait_for_state(("/two", "false"))
    finally:
        server.shutdown()
