"""Dev servers and simulators of a scripted host (see tests/stand-ins/README.md):
killing a server, listing, booting and stopping simulators, the streamed
simulator page, and a plain page to preview (GET /test/preview-page)."""

import html
import threading

from .router import Response, error_response
from .routes_web import api

SIM_ACTIONS = ("boot", "reboot", "shutdown")

PREVIEW_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Preview test page</title>
<style>
  body { font: 16px/1.5 sans-serif; margin: 0; padding: 32px; color: #1b1f24; background: #f6f7f9; }
  header { display: flex; align-items: center; gap: 16px; margin-bottom: 24px; }
  .card { background: #fff; border: 1px solid #d8dde3; border-radius: 10px; padding: 20px; margin-bottom: 16px; max-width: 560px; }
  button { font: inherit; padding: 8px 14px; border-radius: 8px; border: 1px solid #8a93a0; background: #fff; }
  .tall { height: 1400px; }
</style></head>
<body>
  <header><h1 id="title">Checkout</h1><button data-testid="buy" aria-label="Buy now">Buy</button></header>
  <section class="card"><h2>Order</h2><p>Two items, shipped tomorrow.</p><button>Change</button></section>
  <section class="card"><h2>Payment</h2><p>Card ending 4242.</p><button>Edit</button></section>
  <div class="tall"></div>
  <footer id="footer">The end of the page.</footer>
</body></html>
"""


def _int(v):
    return v if isinstance(v, int) and not isinstance(v, bool) else None


def _find_sim(h, udid):
    for s in h.get("simulators") or []:
        if isinstance(s, dict) and s.get("udid") == udid:
            return s
    return None


def _set_sim_state(w, target, udid, state):
    with w.lock:
        h = w.hosts.get(target)
        sim = _find_sim(h, udid) if h else None
        if sim is None:
            return
        sim["state"] = state
        sims = list(h["simulators"])
    w.push(target, {"simulators": sims})


def register(router):
    @router.get("/test/preview-page")
    def preview_page(req):
        return Response(200, PREVIEW_PAGE.encode(), {"Content-Type": "text/html; charset=utf-8"})

    @api(router, "POST", "/v1/servers/kill")
    def kill(req, w, h, target):
        try:
            b = req.json()
        except ValueError:
            b = None
        if not isinstance(b, dict) or _int(b.get("port")) is None or _int(b.get("pid")) is None:
            return error_response(400, "port and pid are required")
        port, pid = b["port"], b["pid"]
        with w.lock:
            live = w.hosts[target]
            servers = live.get("servers") or []
            left = [s for s in servers if not (isinstance(s, dict) and s.get("port") == port and s.get("pid") == pid)]
            if len(left) == len(servers):
                return error_response(404, "no server with pid %d on port %d" % (pid, port))
            live["servers"] = left
            live.setdefault("killed", []).append({"port": port, "pid": pid, "force": b.get("force") is True})
        w.push(target, {"servers": left})
        return {"ok": True}

    @api(router, "GET", "/zeri/api/simulators")
    def simulators(req, w, h, target):
        return {"simulators": h.get("simulators") or []}

    @api(router, "POST", "/zeri/api/simulators/{udid}/{action}")
    def simulator_action(req, w, h, target):
        udid, action = req.params["udid"], req.params["action"]
        if action not in SIM_ACTIONS:
            return error_response(400, "unknown simulator action %r" % action)
        if _find_sim(h, udid) is None:
            return {"ok": False, "error": "no simulator %s" % udid}
        if action == "shutdown":
            _set_sim_state(w, target, udid, "Shutdown")
            return {"ok": True}
        _set_sim_state(w, target, udid, "Booting")
        # a host scripted with "boot_seconds": null never finishes booting
        delay = h.get("boot_seconds", 0.5)
        if delay is not None:
            timer = threading.Timer(float(delay), _set_sim_state, (w, target, udid, "Booted"))
            timer.daemon = True
            timer.start()
        return {"ok": True}

    @api(router, "GET", "/zeri/")
    def streamed_simulator(req, w, h, target):
        sim = _find_sim(h, req.query.get("sim", ""))
        if sim is None:
            return error_response(404, "no such simulator")
        name = html.escape(str(sim.get("name") or sim.get("udid")))
        page = ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head>"
                "<body style='margin:0;display:grid;place-items:center;height:100vh;background:#111;color:#eee;"
                "font:15px sans-serif'><div id='screen'>%s (%s)</div></body></html>") % (
                    name, name, html.escape(str(sim.get("state", ""))))
        return Response(200, page.encode(), {"Content-Type": "text/html; charset=utf-8"})
