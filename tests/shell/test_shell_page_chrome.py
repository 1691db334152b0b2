"""The page scripts in the real shell under a window manager: the drag band
moves the window, an exact double click follows the desktop's title-bar
preference (one pixel off does nothing), a theme flip reaches the window
once per change, embedded frames get the preview script, and a cross-origin
frame cannot reach the shell's commands."""
import json
import re
import time

from page_server import PageServer
from zorvitest import poll_until, wait_for

CHROME = """<!doctype html><html><head><style>
html, body { margin: 0; height: 100%; }
#band { height: 40px; background: #2d3142; }
iframe { width: 300px; height: 200px; border: 0; }
</style></head><body>
<div id="band" data-desktop-drag="tabs"></div>
<iframe id="same" src="/frame"></iframe>
<iframe id="cross" src="CROSS"></iframe>
<script>
const report = (extra) => fetch('/report', { method: 'POST', body: JSON.stringify(extra) });
// Watches the theme calls on their way to the shell.
// (Put back before the frames are asked: a same-origin frame calling
// parent.postMessage would go through it and seem to come from this window.)
const themes = [];
const original = window.postMessage;
const post = original.bind(window);
window.postMessage = (message, ...rest) => {
  if (message && message.__zorviCall && message.__zorviCall.cmd === 'plugin:window|set_theme')
    themes.push(JSON.parse(message.__zorviCall.args).value);
  return post(message, ...rest);
};
const frame = document.getElementById('same');
const tick = () => new Promise((resolve) => setTimeout(resolve, 50));
(async () => {
  const root = document.documentElement;
  for (const mode of ['dark', 'light', 'light', 'system']) { root.setAttribute('data-theme', mode); await tick(); }
  localStorage.setItem('zorvi.glassTransparency', '15');
  root.classList.add('poke');
  await tick();
  const percent = root.style.getPropertyValue('--glass-transparency');
  const sent = themes.slice();
  const answer = await window.__ZORVI__.core.invoke('plugin:window|set_theme', { value: 'light' }).then(
    (v) => ({ ok: v }), (e) => ({ error: String(e) }));
  window.postMessage = original;
  await report({ kind: 'theme', themes: sent, percent, answer,
                 style: !!document.getElementById('zorvi-shell-chrome-style') });
  // "ready" came before anyone listened; a ping asks again.
  frame.contentWindow.postMessage({ zorviPreviewComment: 1, type: 'ping' }, '*');
})();
window.addEventListener('message', (ev) => {
  const data = ev.data;
  if (ev.source !== frame.contentWindow || !data || data.zorviPreviewComment !== 1) return;
  if (data.type === 'ready') {
    const anchors = [];
    for (let i = 0; i < 150; i++) anchors.push({ id: 'a' + i, selector: i === 1 ? '#missing' : '#box', offsetX: i === 0 ? 2 : 0 });
    anchors.splice(2, 0, { id: 7, selector: '#box' });  // not a text id: dropped
    frame.contentWindow.postMessage({ zorviPreviewComment: 1, type: 'configure', picking: false, anchors }, '*');
  } else if (data.type === 'pins') {
    report({ kind: 'pins', pageUrl: data.pageUrl, count: data.pins.length, first: data.pins[0],
             second: data.pins[1], last: data.pins[data.pins.length - 1] });
  }
});
// For the test to wait on. The page loses the focus while the window manager
// holds pointer and keys for a move. A release in the band is told once the
// shell has answered a command sent after it: the shell takes commands in
// order, so whatever the release asked of it was done by then.
let seq = 0;
addEventListener('focus', () => report({ kind: 'focus', has: true, n: ++seq }));
addEventListener('blur', () => report({ kind: 'focus', has: false, n: ++seq }));
addEventListener('load', () => report({ kind: 'focus', has: document.hasFocus(), n: ++seq }));
addEventListener('load', () => document.addEventListener('mouseup', (ev) => {
  if (!document.getElementById('band').contains(ev.target)) return;
  const up = { kind: 'up', detail: ev.detail, x: ev.clientX };
  const told = () => report(Object.assign(up, { n: ++seq }));
  window.__ZORVI__.core.invoke('imported_fonts', { id: null }).then(told, told);
}));
</script></body></html>"""

FRAME = """<!doctype html><html><body style="margin:0">
<div id="box" style="position:absolute;left:10px;top:20px;width:100px;height:50px;background:#8b5cf6"></div>
</body></html>"""

# A page of another origin inside the trusted page tries to reach the shell.
CROSS = """<!doctype html><html><body><script>
let parentApi;
try { parentApi = typeof window.parent.__ZORVI__; } catch (e) { parentApi = 'blocked'; }
const call = { id: 1, cmd: 'persist_setting', args: JSON.stringify({ key: 'zorvi.fromFrame', value: 'x' }) };
window.parent.postMessage({ __zorviCall: call }, '*');
window.top.postMessage({ __zorviCall: call }, '*');
fetch('/report', { method: 'POST', body: JSON.stringify({ kind: 'cross', own: typeof window.__ZORVI__, parentApi }) });
</script></body></html>"""


def geometry(display, window):
    out = display.x("xdotool", "getwindowgeometry", window)
    x, y = re.search(r"Position: (-?\d+),(-?\d+)", out).groups()
    return int(x), int(y)


def iconic(display, window):
    return "Iconic" in display.x("xprop", "-id", window, "WM_STATE", check=False)


def test_drag_double_click_theme_and_frames(display, shells):
    app, cross = PageServer(), PageServer()
    config = display.home / ".config"
    (config / "gtk-3.0").mkdir(parents=True)
    (config / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-titlebar-double-click=minimize\n")
    try:
        app.pages["/chrome"] = CHROME.replace("CROSS", cross.url("/cross"))
        app.pages["/frame"] = FRAME
        cross.pages["/cross"] = CROSS
        shell = display.start(extra_env={"XDG_CONFIG_HOME": str(config)}, args=["--url", app.url("/chrome")])
        shells.append(shell)
        window = display.find_window()

        theme = app.wait(lambda r: r.get("kind") == "theme", what="theme report")
        assert theme["themes"] == ["dark", "light"]
        assert theme["percent"] == "15%"
        assert theme["answer"] == {"ok": None}
        assert theme["style"]

        pins = app.wait(lambda r: r.get("kind") == "pins", what="pins from the frame")
        assert pins["pageUrl"] == app.url("/frame")
        assert pins["count"] == 100
        assert pins["first"] == {"id": "a0", "visible": True, "x": 110, "y": 45}
        assert pins["second"] == {"id": "a1", "visible": False}
        assert pins["last"]["id"] == "a99"

        report = cross.wait(lambda r: r.get("kind") == "cross", what="cross-origin frame")
        assert report == {"kind": "cross", "own": "undefined", "parentApi": "blocked"}

        def last(kind):
            found = [r for r in app.reports if r.get("kind") == kind]
            return found[-1] if found else {"n": 0}

        # A drag in the band moves the window by as much as the pointer.
        display.x("xdotool", "windowactivate", "--sync", window)
        wait_for(lambda: display.x("xdotool", "getactivewindow", check=False).strip() == window, 10,
                 "the window to be active", interval=0.1)
        app.wait(lambda r: r.get("kind") == "focus" and r["has"], what="the page to have the focus")
        before = geometry(display, window)
        seen = last("focus")["n"]
        display.x("xdotool", "mousemove", "--window", window, "400", "15", "mousedown", "1")
        start = [int(v) for v in re.findall(r"\d+", display.x("xdotool", "getmouselocation"))[:2]]
        # the window manager has taken over the move once the page lost the keys
        app.wait(lambda r: r.get("kind") == "focus" and not r["has"] and r["n"] > seen, what="the move to begin")
        for step in range(1, 11):  # screen coordinates: the window moves under the pointer
            display.x("xdotool", "mousemove", str(start[0] + 6 * step), str(start[1] + 4 * step))
            time.sleep(0.03)
        display.x("xdotool", "mouseup", "1")
        moved = poll_until(lambda: geometry(display, window) == (before[0] + 60, before[1] + 40), 10, interval=0.05)
        after = geometry(display, window)
        assert moved, (before, after)

        # A double click whose second release is one pixel off does nothing.
        seen = last("up")["n"]
        display.x("xdotool", "mousemove", "--window", window, "500", "15", "click", "1",
                  "sleep", "0.08", "mousedown", "1", "mousemove_relative", "1", "0", "mouseup", "1")
        app.wait(lambda r: r.get("kind") == "up" and r["detail"] == 2 and r["n"] > seen, what="the second release")
        assert not iconic(display, window)
        assert geometry(display, window) == after

        # An exact double click minimizes, as the desktop's preference says;
        # away from the clicks above, so that it is no third and fourth click.
        display.x("xdotool", "mousemove", "--window", window, "560", "15", "click", "--repeat", "2",
                  "--delay", "80", "1")
        wait_for(lambda: iconic(display, window), 5, "the window to be iconified", interval=0.1)

        saved = display.data / "settings.json"
        assert not saved.exists() or "zorvi.fromFrame" not in json.loads(saved.read_text())
    finally:
        app.close()
        cross.close()
