"""Window glass from the settings store: without a compositor the shell logs
that Liquid Glass is missing and that the see-through fall-back failed, the
window stays opaque, and a glass setting persisted by the page is applied
again only when it was stored."""
import json
import re
import subprocess

from conftest import ARTIFACTS

from page_server import PageServer
from zorvitest import poll_until

PAGE = """<!doctype html><title>glass</title><body style="background:transparent"><script>
const persist = (key, value) => window.__ZORVI__.core.invoke('persist_setting', { key, value });
persist('zorvi.windowGlass', 'on')
  .then(() => persist('zorvi.glassStyle', 'h'.repeat(262145)))
  .then(() => persist('zorvi.windowGlass', null))
  // "on" once more: its lines come after whatever the two before it logged
  .then(() => persist('zorvi.windowGlass', 'on'))
  .then(() => persist('zorvi.windowGlass', null))
  .then(() => fetch('/report', { method: 'POST', body: '{"done": true}' }));
</script></body>"""

UNAVAILABLE = "Liquid Glass unavailable (no glass material on this system); using vibrancy"
FAILED = "Window vibrancy failed: no compositing manager is running"


def glass_lines(log):
    lines = log.read_text().splitlines() if log.exists() else []
    return [line for line in lines if line in (UNAVAILABLE, FAILED)]


def test_glass_without_a_compositor_logs_and_follows_stored_settings(display, shells):
    server = PageServer()
    try:
        server.pages["/glass"] = PAGE
        display.data.mkdir(parents=True)
        (display.data / "settings.json").write_text(json.dumps({"zorvi.windowGlass": "on"}))
        shell = display.start(args=["--url", server.url("/glass")])
        shells.append(shell)
        display.find_window()
        server.wait(lambda r: r.get("done"), what="persisted glass settings")
        log = display.data / "shell.log"
        poll_until(lambda: len(glass_lines(log)) >= 6, 20)
        # At start, then once for each "on"; the refused style and the removal
        # (glass off) add nothing.
        assert glass_lines(log) == [UNAVAILABLE, FAILED] * 3
        assert json.loads((display.data / "settings.json").read_text()) == {}
    finally:
        server.close()


SEE_THROUGH = """<!doctype html><title>glass</title>
<body style="margin:0;background:transparent">
<div style="position:fixed;left:0;top:0;width:50%;height:100%;background:rgb(0,0,255)"></div>
<script>requestAnimationFrame(() => setTimeout(() => fetch('/report', { method: 'POST', body: '{"painted": true}' }), 300));</script>
</body>"""


def pixel(display, x, y):
    out = display.x("import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-")
    return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", out).groups())


def test_glass_with_a_compositor_shows_what_lies_behind(display, shells):
    compositor = subprocess.Popen(["xcompmgr"], env=display.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
    server = PageServer()
    try:
        poll_until(lambda: "window id" in display.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 5)
        # the compositor has taken over the screen once its window (the owner of the
        # compositing selection) is there
        assert poll_until(lambda: '"xcompmgr"' in display.x("xwininfo", "-root", "-tree", check=False), 20), \
            "xcompmgr never made its window"
        server.pages["/glass"] = SEE_THROUGH
        display.data.mkdir(parents=True)
        (display.data / "settings.json").write_text(json.dumps({"zorvi.windowGlass": "on"}))
        shell = display.start(args=["--url", server.url("/glass")])
        shells.append(shell)
        window = display.find_window()
        server.wait(lambda r: r.get("painted"), what="painted page")
        info = display.x("xwininfo", "-id", window)
        left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        width = int(re.search(r"Width: (\d+)", info).group(1))
        # the page's blue half on the screen: the compositor has drawn the window
        blue = poll_until(lambda: pixel(display, left + width // 4, top + 200) == (0, 0, 255), 20)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        display.x("import", "-window", "root", str(ARTIFACTS / "shell-window-glass.png"))
        assert blue, pixel(display, left + width // 4, top + 200)
        behind = pixel(display, left + 3 * width // 4, top + 200)
        assert behind != (255, 255, 255), "the window is opaque"
        assert [line for line in (display.data / "shell.log").read_text().splitlines()
                if "vibrancy" in line] == [UNAVAILABLE]
    finally:
        server.close()
        compositor.terminate()
        compositor.wait(5)
