"""In the real shell: picking inside an embedded frame reports the element's
selector, description, offsets, source and component; the context menu and
right-button guards of the top page; the chrome style's left padding."""
import time

from page_server import PageServer
from zorvitest import poll_until

TOP = """<!doctype html><html><head><style>
html, body { margin: 0; }
#band { position: fixed; left: 0; top: 0; width: 600px; height: 40px; }
iframe { position: fixed; left: 0; top: 100px; width: 600px; height: 300px; border: 0; }
.t { position: fixed; left: 700px; width: 200px; height: 40px; display: block; }
</style></head><body>
<div id="band" data-desktop-drag="tabs">tabs</div>
<iframe id="frame" src="/frame"></iframe>
<div id="plain" class="t" style="top:100px">plain text</div>
<a id="inside" class="t" style="top:160px" href="/elsewhere">same-origin link</a>
<input id="field" class="t" style="top:220px">
<a id="outside" class="t" style="top:280px" href="https://example.com/">other origin</a>
<script>
const report = (extra) => fetch('/report', { method: 'POST', body: JSON.stringify(extra) });
const frame = document.getElementById('frame');
window.addEventListener('message', (ev) => {
  const data = ev.data;
  if (ev.source !== frame.contentWindow || !data || data.zorviPreviewComment !== 1) return;
  if (data.type === 'ready') {
    frame.contentWindow.postMessage({ zorviPreviewComment: 1, type: 'configure', picking: true }, '*');
    report({ kind: 'configured', padding: getComputedStyle(document.getElementById('band')).paddingLeft });
  } else if (data.type === 'pick') {
    report(Object.assign({ kind: 'pick' }, data));
  }
});
frame.addEventListener('load', () => frame.contentWindow.postMessage({ zorviPreviewComment: 1, type: 'ping' }, '*'));
// Registered after the shell's own guards (installed at DOMContentLoaded).
addEventListener('load', () => {
  window.addEventListener('contextmenu', (ev) => report({ kind: 'menu', target: ev.target.id, prevented: ev.defaultPrevented }));
  document.addEventListener('mousedown', (ev) => {
    if (ev.button === 2) report({ kind: 'right', target: ev.target.id, prevented: ev.defaultPrevented });
  });
});
</script></body></html>"""

FRAME = """<!doctype html><html><head><style>
body { margin: 0; } .b { position: absolute; width: 100px; height: 40px; }
</style></head><body>
<button data-testid="save" aria-label="Save   the
 file" class="b" style="left:10px;top:10px">x</button>
<div id="dup" data-insp-path="src/App.tsx:12:4:div"><span class="b" style="left:150px;top:10px">first</span></div>
<div id="dup"><span class="b" style="left:300px;top:10px">second   span
 text</span></div>
<p id="card" class="b" style="left:10px;top:100px">card</p>
<p id="panel" class="b" style="left:150px;top:100px">panel</p>
<script>
function Card() {}
document.getElementById('card')['__reactFiber$abc'] = { type: 'p', return: {
  type: Card, _debugSource: { fileName: '/src/Card.tsx', lineNumber: 7, columnNumber: 3 }, return: null } };
const panel = { displayName: 'Panel', render() {} };
document.getElementById('panel')['__reactFiber$abc'] = { type: panel, _debugStack: { stack: 'Error\\n' +
  '    at jsx (http://localhost:5173/node_modules/.vite/deps/react_jsx-dev-runtime.js:10:5)\\n' +
  '    at Panel (webpack-internal:///./src/Panel.tsx:3:1)\\n' +
  '    at Panel (http://localhost:5173/src/Panel.tsx?t=1:22:9)' }, return: null };
</script></body></html>"""


def test_pick_in_a_frame_and_context_menu_guards(display, shells):
    server = PageServer()
    try:
        server.pages["/top"] = TOP
        server.pages["/frame"] = FRAME
        shell = display.start(args=["--url", server.url("/top")])
        shells.append(shell)
        window = display.find_window()
        configured = server.wait(lambda r: r.get("kind") == "configured", what="configured frame")
        assert configured["padding"] == "84px"
        display.x("xdotool", "windowactivate", "--sync", window)
        poll_until(lambda: display.x("xdotool", "getactivewindow", check=False).strip() == window, 10, interval=0.1)

        def reported(kind):
            return [r for r in server.reports if r.get("kind") == kind]

        def click(x, y, button="1", answers=("pick",)):
            """Clicks and waits for the reports the click brings."""
            before = [len(reported(kind)) for kind in answers]
            display.x("xdotool", "mousemove", "--window", window, str(x), str(y), "click", button)
            poll_until(lambda: all(len(reported(kind)) > n for kind, n in zip(answers, before)), 10, interval=0.05)

        for x, y in ((60, 130), (200, 130), (350, 130), (60, 220), (200, 220)):
            click(x, y)
        picks = reported("pick")
        assert len(picks) == 5, server.reports
        frame_url = server.url("/frame")
        for p in picks:
            assert p["pageUrl"] == frame_url
        save, first, second, card, panel = picks
        assert (save["selector"], save["element"]) == ('[data-testid="save"]', "button \u201cSave the file\u201d")
        assert (save["x"], save["y"], save["offsetX"], save["offsetY"]) == (60, 30, 0.5, 0.5)
        assert (save["source"], save["component"]) == (None, None)
        assert first["selector"] == "html > body > div:nth-of-type(1) > span"
        assert first["element"] == "span \u201cfirst\u201d"
        assert first["source"] == "src/App.tsx:12:4"
        assert second["selector"] == "html > body > div:nth-of-type(2) > span"
        assert second["element"] == "span \u201csecond span text\u201d" and second["source"] is None
        assert card["selector"] == "#card"
        assert (card["source"], card["component"]) == ("/src/Card.tsx:7:3", "Card")
        assert (panel["source"], panel["component"]) == ("http://localhost:5173/src/Panel.tsx?t=1:22:9", "Panel")

        # Right clicks: the menu only where it serves (editable, a link out).
        for x, y in ((800, 120), (800, 180), (800, 240), (800, 300)):
            click(x, y, "3", answers=("menu", "right"))
            display.x("xdotool", "key", "Escape")
            time.sleep(0.2)
        menus = {r["target"]: r["prevented"] for r in server.reports if r.get("kind") == "menu"}
        assert menus == {"plain": True, "inside": True, "field": False, "outside": False}
        rights = {r["target"]: r["prevented"] for r in server.reports if r.get("kind") == "right"}
        assert rights["plain"] is True and rights["field"] is False
    finally:
        server.close()
