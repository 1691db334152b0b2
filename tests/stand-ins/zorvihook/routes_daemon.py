"""What the host daemon sheet asks of a daemon: agent integrations, the
daemon's settings, its update record, its doctor report (sent on the event
stream) and the release feed, per target like routes_web.py, plus the
control route POST /test/daemon (see tests/stand-ins/README.md)."""

import copy

from . import routes_web
from .routes_web import LOCAL, _body, api, web_of
from .router import error_response, json_response

# What the page describes with texts of its own; anything else it shows by
# the daemon's name and summary.
OPTIONS = [
    ("always-on-discovery", "Keep discovering agent sessions while no client is connected", False, True),
    ("usage-collection", "Collect rate-limit usage from agent accounts", True, True),
    ("suppress-nested-agent-push", "No push for agents started by other agents", True, False),
    ("suppress-push-while-unlocked", "No push while this computer is unlocked", False, False),
    ("git-background-fetch", "Fetch git remotes in the background", True, False),
    ("tree-cache", "Keep the last workspace tree on disk between restarts", False, True),
]

FEED = {
    "latest": "0.6.0",
    "releases": [
        {"version": "0.6.0", "date": "2026-12-01",
         "notes": "Doctor explains every failing feature.\nFaster workspace trees over ssh.",
         "localized": {"de": "Der Doctor erklärt jede ausgefallene Funktion.\nSchnellere Arbeitsbereiche über ssh."}},
        {"version": "0.5.0", "date": "2026-10-20", "notes": "Integrations install and remove agent hooks."},
        {"version": "0.4.21", "date": "2026-08-02", "notes": "Usage collection for more agents."},
    ],
}


def doctor_report(version, hostname):
    return {
        "version": version, "hostname": hostname,
        "features": [
            {"id": "inbox", "name": "Inbox", "about": "Agents that wait for you are listed first",
             "status": "ok", "detail": "Hooks report for claude", "readyAgents": ["claude"], "notReadyAgents": ["codex"]},
            {"id": "chat_view", "name": "Chat view", "about": "Read and answer agents as a conversation",
             "status": "warn", "detail": "The codex hooks are outdated", "fixes": [2]},
            {"id": "workspaces", "name": "Workspaces", "about": "tmux and herdr sessions as a tree",
             "status": "ok", "detail": "tmux 3.3a"},
            {"id": "sessions", "name": "Sessions", "about": "Agent session ids for every pane",
             "status": "ok", "detail": "3 agents found"},
            {"id": "diff", "name": "Diff", "about": "Staged, unstaged and committed changes",
             "status": "fail", "detail": "git was not found on PATH", "fixes": [1]},
            {"id": "preview", "name": "Preview", "about": "Dev servers and simulators",
             "status": "info", "detail": "No dev server is listening"},
            {"id": "usage", "name": "Usage", "about": "Rate-limit rings per agent account",
             "status": "off", "detail": "Usage collection is turned off"},
        ],
        "checks": [
            {"group": "Programs", "subject": "tmux", "status": "ok", "detail": "/usr/bin/tmux 3.3a"},
            {"group": "Programs", "subject": "git", "status": "fail", "detail": "not found on PATH", "fix": 1},
            {"group": "Hooks", "subject": "claude", "status": "ok", "detail": "installed, current"},
            {"group": "Hooks", "subject": "codex", "status": "warn", "detail": "installed, outdated", "fix": 2},
        ],
        "fixes": [
            {"id": 1, "text": "Install git, then restart zorvi-hook.", "note": "Debian: apt install git"},
            {"id": 2, "text": "Reinstall the codex hooks under Integrations."},
        ],
    }


def _version_tuple(v):
    try:
        return tuple(int(x) for x in str(v).lstrip("v").split("-")[0].split(".")[:3])
    except ValueError:
        return None


def _older(a, b):
    x, y = _version_tuple(a), _version_tuple(b)
    return a != "dev" and x is not None and y is not None and x < y


def _sheet(w, target):
    """The target's mutable state; None for a target the test did not make."""
    with w.lock:
        h = w.hosts.get(target)
        if h is None:
            return None
        s = h.get("sheet")
        if s is None:
            s = h["sheet"] = {
                "integrations": [
                    {"target": "claude", "status": "installed", "version": 4},
                    {"target": "codex", "status": "outdated", "version": 3},
                    {"target": "opencode", "status": "missing"},
                    {"target": "gemini", "status": "not_found"},
                ],
                "options": [{"name": n, "summary": s_, "value": v, "default": v, "restart": r}
                            for n, s_, v, r in OPTIONS],
                "autoUpdate": "ask",
                "doctor": "default",     # None: the daemon sends no doctor record
                "manifest": copy.deepcopy(FEED),   # None: the feed answers 502
                "update_state": "idle",
                "calls": [],
            }
        return s


def _version(w, target):
    h = w.host(target)
    return (h or {}).get("version") or "0.5.0"


def _settings(s):
    opts = []
    for o in s["options"]:
        e = {"name": o["name"], "summary": o["summary"], "value": o["value"], "default": o["default"]}
        if o.get("pending"):
            e["pending"] = True
        opts.append(e)
    return {"options": opts, "autoUpdate": s["autoUpdate"]}


def _update(w, target, s):
    cur = _version(w, target)
    latest = (s["manifest"] or {}).get("latest")
    rec = {"current": cur, "available": bool(latest) and _older(cur, latest), "mode": s["autoUpdate"],
           "canApply": True, "install": "script", "state": s["update_state"]}
    if latest:
        rec["latest"] = latest
    return rec


def _doctor(w, target):
    """The event stream's doctor member, when this daemon has one."""
    s = _sheet(w, target)
    h = w.host(target)
    if s is None or h is None or s["doctor"] is None or _older(_version(w, target), "0.4.4"):
        return {}
    if s["doctor"] == "default":
        return {"doctor": doctor_report(_version(w, target), h.get("hostname") or "devbox")}
    return {"doctor": s["doctor"]}


def register(router):
    routes_web.EVENT_MEMBERS.append(_doctor)

    @router.route(["GET", "POST"], "/test/daemon")
    def control(req):
        """{"target": T, "doctor": {...} | null | "default", "integrations": [...],
        "manifest": {...} | null, "options": [...], "reset": true}"""
        w = web_of(req)
        b = _body(req) if req.method == "POST" else {}
        if not isinstance(b, dict):
            return error_response(400, "control wants a JSON object")
        target = b.get("target", req.query.get("target", LOCAL))
        with w.lock:
            if b.get("reset") and target in w.hosts:
                w.hosts[target].pop("sheet", None)
            s = _sheet(w, target)
            if s is None:
                return error_response(404, "no such target")
            for k in ("doctor", "integrations", "manifest", "options", "autoUpdate"):
                if k in b:
                    s[k] = b[k]
            return json_response(copy.deepcopy(s))

    @api(router, "GET", "/v1/integrations")
    def integrations(req, w, h, target):
        return {"integrations": _sheet(w, target)["integrations"]}

    @api(router, "POST", "/v1/integrations/{op}")
    def change_integrations(req, w, h, target):
        op = req.params["op"]
        if op not in ("install", "uninstall"):
            return error_response(404, "not found")
        b = _body(req)
        if not isinstance(b, dict) or not isinstance(b.get("targets", []), list) \
                or not all(isinstance(t, str) for t in b.get("targets", [])):
            return error_response(400, "targets must be a list of agent names")
        s = _sheet(w, target)
        with w.lock:
            known = {i["target"]: i for i in s["integrations"]}
            wanted = b.get("targets") or [t for t, i in known.items() if i["status"] != "not_found"]
            results = []
            for t in wanted:
                i = known.get(t)
                if i is None or i["status"] == "not_found":
                    results.append({"target": t, "ok": False, "error": "%s is not installed on this host" % t})
                    continue
                i["status"] = "installed" if op == "install" else "missing"
                if op == "install":
                    i["version"] = 4
                else:
                    i.pop("version", None)
                results.append({"target": t, "ok": True})
            s["calls"].append({"op": op, "targets": wanted})
            return {"results": results, "integrations": copy.deepcopy(s["integrations"])}

    @api(router, "*", "/v1/settings")
    def settings(req, w, h, target):
        s = _sheet(w, target)
        if req.method == "GET":
            return {"settings": _settings(s)}
        if req.method != "POST":
            return error_response(405, "method not allowed")
        b = _body(req)
        if not isinstance(b, dict) or not isinstance(b.get("name"), str) or not isinstance(b.get("value"), str):
            return error_response(400, "name and value are required")
        name, value = b["name"], b["value"]
        with w.lock:
            if name == "auto-update":
                if value not in ("ask", "auto", "off"):
                    return error_response(400, "auto-update is ask, auto or off")
                s["autoUpdate"] = value
                return {"settings": _settings(s)}
            opt = next((o for o in s["options"] if o["name"] == name), None)
            if opt is None:
                return error_response(400, "unknown setting %s" % name)
            if value not in ("on", "off"):
                return error_response(400, "%s is on or off" % name)
            if opt["value"] != (value == "on") and opt.get("restart"):
                opt["pending"] = not opt.get("pending", False)
            opt["value"] = value == "on"
            return {"settings": _settings(s)}

    @api(router, "POST", "/v1/update/check")
    def update_check(req, w, h, target):
        return {"update": _update(w, target, _sheet(w, target))}

    @api(router, "POST", "/v1/update/apply")
    def update_apply(req, w, h, target):
        s = _sheet(w, target)
        rec = _update(w, target, s)
        if not rec["available"]:
            return error_response(409, "zorvi-hook %s is the latest release" % rec["current"])
        with w.lock:
            s["update_state"] = "installing"
        return {"update": _update(w, target, s)}

    @api(router, "GET", "/v1/update/manifest")
    def manifest(req, w, h, target):
        m = _sheet(w, target)["manifest"]
        if m is None:
            return error_response(502, "release feed unavailable")
        return m
