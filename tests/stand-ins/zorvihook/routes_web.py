"""The daemon routes the web client calls, for this machine under "/gateway"
and for remote targets under "/gateway/hosts/<target>", plus the bridge's
forward routes, the "/events" stream, the built web client (--web-root) and
the control route POST /test/web (see tests/stand-ins/README.md)."""

import base64
import copy
import hashlib
import json
import os
import threading
import time
import urllib.parse

from .router import Response, error_response, file_response, json_response

LOCAL = ""

# Other route modules add members to what the event stream sends:
# fn(web, target) -> dict, merged into one message after each watch and sent
# at once to a socket opened with doctor=refresh.
EVENT_MEMBERS = []


def _event_members(w, target):
    out = {}
    for fn in EVENT_MEMBERS:
        out.update(fn(w, target))
    return out


def add_arguments(parser):
    parser.add_argument("--web-root", default=None, metavar="DIR",
                        help="serve the built web client from DIR (index.html fallback)")


def demo_tree():
    return {
        "kind": "tmux",
        "capabilities": {},
        "groups": [
            {"id": "zorvi", "label": "zorvi-desktop", "focused": True,
             "git": {"branch": "main", "ahead": 2, "behind": 0, "upstream": "origin/main"},
             "children": [
                 {"id": "zorvi:1", "label": "1", "title": "Refactor the relay", "focused": True,
                  "cwd": "/home/dev/src/zorvi-desktop", "command": "claude", "agent": "claude",
                  "sessionId": "c0ffee01-aaaa-bbbb-cccc-000000000001", "agentStatus": "working",
                  "paneCount": 1, "agentPaneCount": 1, "stateChangeOrder": 4},
                 {"id": "zorvi:2", "label": "2", "title": "Fix flaky ssh test",
                  "cwd": "/home/dev/src/zorvi-desktop", "command": "codex", "agent": "codex",
                  "sessionId": "c0ffee01-aaaa-bbbb-cccc-000000000002", "agentStatus": "blocked",
                  "paneCount": 1, "agentPaneCount": 1, "stateChangeOrder": 7},
                 {"id": "zorvi:3", "label": "3", "title": "zsh", "cwd": "/home/dev/src/zorvi-desktop",
                  "command": "zsh", "agentStatus": "unknown", "paneCount": 2, "agentPaneCount": 0,
                  "panes": [
                      {"id": "%7", "label": "%7", "title": "make test", "focused": True, "cwd": "/home/dev/src/zorvi-desktop"},
                      {"id": "%8", "label": "%8", "title": "htop", "cwd": "/home/dev"},
                  ]},
             ]},
            {"id": "api", "label": "api-server",
             "git": {"branch": "feat/rate-limits", "ahead": 0, "behind": 3, "upstream": "origin/feat/rate-limits"},
             "children": [
                 {"id": "api:1", "label": "1", "title": "Add token bucket", "cwd": "/home/dev/src/api",
                  "command": "claude", "agent": "claude", "sessionId": "c0ffee01-aaaa-bbbb-cccc-000000000003",
                  "agentStatus": "done", "paneCount": 1, "agentPaneCount": 1, "stateChangeOrder": 12},
                 {"id": "api:2", "label": "2", "title": "server logs", "cwd": "/home/dev/src/api",
                  "command": "tail", "agentStatus": "unknown", "paneCount": 1, "agentPaneCount": 0},
             ]},
            {"id": "notes", "label": "notes",
             "children": [
                 {"id": "notes:1", "label": "1", "title": "Draft release notes", "cwd": "/home/dev/notes",
                  "command": "opencode", "agent": "opencode", "sessionId": "c0ffee01-aaaa-bbbb-cccc-000000000004",
                  "agentStatus": "idle", "paneCount": 1, "agentPaneCount": 1, "stateChangeOrder": 2},
             ]},
        ],
    }


def default_host(version, hostname):
    return {
        "version": version,          # None: /v1/version answers 404
        "hostname": hostname,
        "fail": None,                # {"status": 502, "error": "..."} for every route
        "delay": 0.0,                # seconds before every answer
        "tree_delay": 0.0,           # extra seconds before /v1/workspaces
        "muxes": [{"id": "tmux", "active": True}],
        "tree": demo_tree(),
        "events": True,              # False: /events closes at once
        "pane_lists": True,          # False: trees go out without children's panes (v1/workspaces/panes has them)
    }


def sent_tree(h, tree):
    """The tree as this daemon sends it: without the children's pane lists
    when the host is scripted so, as a daemon that loads panes on demand does."""
    if h.get("pane_lists", True) or not isinstance(tree, dict):
        return tree
    out = copy.deepcopy(tree)
    for g in out.get("groups") or []:
        for c in (g.get("children") or []) if isinstance(g, dict) else []:
            if isinstance(c, dict):
                c.pop("panes", None)
    return out


class Web:
    """Per-target daemons and the open event sockets."""

    def __init__(self, state):
        self.state = state
        self.lock = threading.RLock()
        self.reset()

    def reset(self):
        with self.lock:
            self.hosts = {LOCAL: default_host(None, "devbox.local")}
            self.sockets = {}        # target -> list of (ws, watch dict)
            self.forwards = {}       # target -> set of ports
            self.uploads = []

    def host(self, target):
        with self.lock:
            h = self.hosts.get(target)
            if h is None:
                return None
            h = dict(h)
        if target == LOCAL and h["version"] is None and not h.get("version_404"):
            with self.state.lock:
                h["version"] = self.state.version
        return h

    def control(self, cmd):
        if not isinstance(cmd, dict):
            raise ValueError("control wants a JSON object")
        pushes = []
        with self.lock:
            if cmd.get("reset"):
                for socks in self.sockets.values():
                    for ws, _ in socks:
                        ws.close(1001, "reset")
                self.reset()
            for target, conf in (cmd.get("hosts") or {}).items():
                if conf is None:
                    self.hosts.pop(target, None)
                    continue
                if not isinstance(conf, dict):
                    raise ValueError("a host wants an object")
                h = self.hosts.setdefault(target, default_host("0.5.0", target.split("@")[-1].split(":")[0].split("#")[0]))
                for k, v in conf.items():
                    if k == "version" and v is None:
                        h["version_404"] = True
                        h["version"] = None
                    elif k == "version":
                        h["version_404"] = False
                        h[k] = v
                    else:
                        h[k] = v
                if "tree" in conf and conf["tree"] is not None:
                    pushes.append((target, {"workspaces": conf["tree"]}))
                for k in ("servers", "simulators"):
                    if k in conf:
                        pushes.append((target, {k: conf[k]}))
            for p in cmd.get("push") or []:
                pushes.append((p.get("target", LOCAL), p["message"]))
            drop = list(cmd.get("drop_events") or [])
            snapshot = self.snapshot()
        for target, msg in pushes:
            self.push(target, msg)
        for target in drop:
            self.close_events(target)
        return snapshot

    def snapshot(self):
        with self.lock:
            return {
                "hosts": {t: {k: v for k, v in h.items() if k != "tree"} for t, h in self.hosts.items()},
                "events": {t: [w for _, w in socks] for t, socks in self.sockets.items()},
                "forwards": {t: sorted(p) for t, p in self.forwards.items()},
                "uploads": list(self.uploads),
            }

    def push(self, target, msg):
        with self.lock:
            if "workspaces" in msg and target in self.hosts:
                self.hosts[target]["tree"] = msg["workspaces"]
                msg = dict(msg, workspaces=sent_tree(self.hosts[target], msg["workspaces"]))
            for k in ("servers", "simulators"):
                if k in msg and target in self.hosts:
                    self.hosts[target][k] = msg[k]
            socks = list(self.sockets.get(target, []))
        for ws, _ in socks:
            try:
                ws.send_text(json.dumps(msg))
            except OSError:
                pass

    def close_events(self, target):
        with self.lock:
            socks = list(self.sockets.get(target, []))
        for ws, _ in socks:
            ws.close(1011, "dropped by test")


def web_of(req):
    with req.state.lock:
        w = req.state.extra.get("web")
        if w is None:
            w = req.state.extra["web"] = Web(req.state)
        return w


def _unreachable(target):
    return error_response(502, "ssh bridge to %s failed: dial: ssh exited (ssh: Could not resolve hostname %s: "
                               "Name or service not known)" % (target, target.split("@")[-1]))


def _daemon(req, target):
    """The scripted daemon for target, or the failure answer to send."""
    w = web_of(req)
    h = w.host(target)
    if h is None:
        return w, None, _unreachable(target)
    if h["delay"]:
        time.sleep(float(h["delay"]))
    if h["fail"]:
        f = h["fail"]
        return w, h, error_response(int(f.get("status", 502)), f.get("error", "failed"))
    return w, h, None


def _body(req):
    try:
        return req.json() or {}
    except ValueError:
        return None


def api(router, method, path, websocket=False):
    """Registers a handler(req, w, h, target) for this machine and for remote targets."""
    def deco(fn):
        def local(req, *ws):
            return run(req, LOCAL, ws)

        def remote(req, *ws):
            return run(req, req.params["target"], ws)

        def run(req, target, ws):
            w, h, failure = _daemon(req, target)
            if ws:
                if failure is not None:
                    ws[0].close(1011, json.loads(failure.body).get("error", "failed")[:100])
                    return None
                return fn(req, w, h, target, ws[0])
            if failure is not None:
                return failure
            return fn(req, w, h, target)

        # the bare path is how a remote host's daemon is reached through the
        # bridge's reverse proxy, which strips "/gateway/hosts/<target>"
        if websocket:
            for p in ("/gateway" + path, path):
                router.websocket(p)(local)
            router.websocket("/gateway/hosts/{target}" + path)(remote)
        else:
            for p in ("/gateway" + path, path):
                router.route(method, p)(local)
            router.route(method, "/gateway/hosts/{target}" + path)(remote)
        return fn
    return deco


def _version_tuple(v):
    try:
        return tuple(int(x) for x in v.split("-")[0].split(".")[:3])
    except (AttributeError, ValueError):
        return (0, 0, 0)


def register(router):
    @router.post("/test/web")
    def control(req):
        try:
            return json_response(web_of(req).control(req.json()))
        except (ValueError, KeyError, TypeError) as e:
            return error_response(400, str(e))

    @router.get("/test/web")
    def control_state(req):
        return json_response(web_of(req).snapshot())

    @api(router, "GET", "/v1/version")
    def version(req, w, h, target):
        if h["version"] is None:
            return error_response(404, "not found")
        return {"version": h["version"], "hostname": h["hostname"]}

    @api(router, "GET", "/v1/muxes")
    def muxes(req, w, h, target):
        return {"muxes": h["muxes"]}

    @api(router, "GET", "/v1/workspaces")
    def workspaces(req, w, h, target):
        if h["tree_delay"]:
            time.sleep(float(h["tree_delay"]))
        return sent_tree(h, h["tree"])

    @api(router, "GET", "/v1/workspaces/panes")
    def panes(req, w, h, target):
        for g in h["tree"].get("groups", []):
            if g.get("id") != req.query.get("groupId"):
                continue
            for c in g.get("children", []):
                if c.get("id") == req.query.get("childId"):
                    return {"panes": c.get("panes") or [{"id": c["id"] + ".0", "focused": True,
                                                         "agent": c.get("agent"), "sessionId": c.get("sessionId")}]}
        return error_response(404, "no such child")

    @api(router, "POST", "/v1/workspaces/{action}")
    def workspace_action(req, w, h, target):
        action = req.params["action"]
        if action not in ("focus", "close", "create", "launch", "rename", "move", "git"):
            return error_response(404, "not found")
        if _body(req) is None:
            return error_response(400, "invalid JSON body")
        return {"ok": True}

    @api(router, "POST", "/v1/workspaces/worktree/prepare")
    def worktree_prepare(req, w, h, target):
        return {"branch": "zorvi/new-work", "path": "/home/dev/src/worktrees/zorvi-desktop/zorvi-new-work",
                "root": "/home/dev/src/worktrees", "repoName": "zorvi-desktop"}

    @api(router, "POST", "/v1/workspaces/worktree/create")
    def worktree_create(req, w, h, target):
        b = _body(req)
        if not b or not b.get("branch"):
            return error_response(400, "branch required")
        return {"ok": True}

    @api(router, "POST", "/v1/prompt")
    def prompt(req, w, h, target):
        b = _body(req)
        if b is None:
            return error_response(400, "invalid JSON body")
        if not isinstance(b.get("text"), str) or not b.get("source"):
            return error_response(400, "source and text are required")
        if not (b.get("sessionId") or b.get("pane") or b.get("tab")):
            return error_response(400, "sessionId, pane or tab is required")
        return {"ok": True}

    @api(router, "POST", "/v1/paste")
    def paste(req, w, h, target):
        b = _body(req)
        if b is None or not b.get("data"):
            return error_response(400, "invalid JSON body")
        return {"ok": True}

    @api(router, "POST", "/v1/keys")
    def keys(req, w, h, target):
        b = _body(req)
        if b is None or not isinstance(b.get("keys"), list):
            return error_response(400, "invalid JSON body")
        return {"ok": True}

    for name in ("questions", "plans", "approvals"):
        @api(router, "POST", "/v1/%s/answer" % name)
        def answer(req, w, h, target):
            return {"ok": True}

    @api(router, "POST", "/v1/upload")
    def upload(req, w, h, target):
        name = os.path.basename(urllib.parse.unquote(req.query.get("name", ""))) or "upload"
        ctype = (req.headers.get("Content-Type") or "").split(";")[0].strip()
        if ctype == "application/json":
            b = _body(req)
            if not b or "data" not in b:
                return error_response(400, "invalid JSON body")
            size, form = len(b["data"]) * 3 // 4, "json"
            try:
                data = base64.b64decode(b["data"])
            except (ValueError, TypeError):
                data = b""
        else:
            if _version_tuple(h["version"] or "0") < (0, 4, 7) and h["version"] != "dev":
                return error_response(400, "invalid JSON body")
            size, form, data = len(req.body), "raw", req.body
        with w.lock:
            w.uploads.append({"target": target, "name": name, "form": form, "size": size,
                              "sha256": hashlib.sha256(data).hexdigest()})
        return {"ok": True, "path": "/tmp/zorvi-uploads/" + name}

    @api(router, "GET", "/v1/composer/suggestions")
    def suggestions(req, w, h, target):
        return {"items": []}

    @api(router, "GET", "/v1/session/options")
    def session_options(req, w, h, target):
        return {"models": []}


    @api(router, "GET", "/events", websocket=True)
    def events(req, w, h, target, ws):
        if not h.get("events", True):
            ws.close(1011, "events refused by test")
            return
        entry = [ws, None]
        with w.lock:
            w.sockets.setdefault(target, []).append(entry)
        if req.query.get("doctor") == "refresh" and (extra := _event_members(w, target)):
            ws.send_text(json.dumps(extra))
        try:
            while (msg := ws.receive()) is not None:
                if msg.kind != "text":
                    continue
                try:
                    data = json.loads(msg.data)
                except ValueError:
                    continue
                if isinstance(data, dict) and isinstance(data.get("watch"), dict):
                    entry[1] = data["watch"]
                    cur = w.host(target)
                    if cur is not None:
                        ws.send_text(json.dumps({"workspaces": sent_tree(cur, cur["tree"]), "servers": cur.get("servers") or [],
                                                 "simulators": cur.get("simulators") or []}))
                        extra = _event_members(w, target)
                        if extra:
                            ws.send_text(json.dumps(extra))
        finally:
            with w.lock:
                socks = w.sockets.get(target, [])
                if entry in socks:
                    socks.remove(entry)

    # The bridge's forward routes (only ever for remote hosts).
    @router.post("/gateway/v1/hosts/forward")
    def forward(req):
        w = web_of(req)
        b = _body(req) or {}
        target, ports = b.get("host"), b.get("ports")
        if not target or not isinstance(ports, list):
            return error_response(400, "host and ports are required")
        if w.host(target) is None:
            return _unreachable(target)
        with w.lock:
            w.forwards.setdefault(target, set()).update(int(p) for p in ports)
        return {"ok": True}

    @router.get("/gateway/v1/hosts/forwards")
    def forwards(req):
        w = web_of(req)
        with w.lock:
            return {"forwards": [{"host": t, "port": p} for t, ps in w.forwards.items() for p in sorted(ps)]}

    @router.post("/gateway/v1/hosts/unforward")
    def unforward(req):
        w = web_of(req)
        b = _body(req) or {}
        with w.lock:
            w.forwards.get(b.get("host"), set()).discard(int(b.get("port") or 0))
        return {"ok": True}

    # The built web client, with the index fallback of a single-page app.
    @router.get("/{rest...}")
    def web_client(req):
        root = req.state.args.web_root if req.state.args is not None else None
        rest = req.params["rest"]
        if root is None or rest.startswith(("gateway/", "v1/", "hosts/", "test/")):
            return error_response(404, "not found")
        root = os.path.realpath(root)
        path = os.path.realpath(os.path.join(root, rest))
        if path != root and path.startswith(root + os.sep) and os.path.isfile(path):
            resp = file_response(path)
            if rest.startswith("assets/"):
                resp.headers["Cache-Control"] = "public, max-age=31536000, immutable"
            return resp
        if rest.startswith(("assets/", "fonts/", "sounds/")) or os.path.splitext(rest)[1]:
            return error_response(404, "not found")
        resp = file_response(os.path.join(root, "index.html"), "text/html; charset=utf-8")
        resp.headers["Cache-Control"] = "no-cache"
        return resp
