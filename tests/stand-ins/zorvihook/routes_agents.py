"""Workspace and agent actions that change the scripted tree (close, create,
launch, rename, move, git, worktrees), composer suggestions, session options
and image pastes, with scriptable failures per action. Loaded before
routes_web, so these answer in place of its plain stubs; control route
POST /test/agents (see tests/stand-ins/README.md)."""

import base64
import binascii
import copy
import threading

from .router import error_response, json_response
from .routes_web import _body, api, web_of

ACTIONS = ("close", "create", "launch", "rename", "move", "git")


class Agents:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.fail = {}           # action -> {"status", "error", "times"}
        self.suggestions = []    # [{"kind", "label", "insert", "detail"}]
        self.models = []         # [{"id", "label", "command"}]
        self.pastes = []         # [{"target", "mimeType", "size", "sessionId"|"pane"|"tab"}]
        self.created = 0

    def control(self, cmd):
        if not isinstance(cmd, dict):
            raise ValueError("control wants a JSON object")
        with self.lock:
            if cmd.get("reset"):
                self.reset()
            for action, f in (cmd.get("fail") or {}).items():
                if f is None:
                    self.fail.pop(action, None)
                elif isinstance(f, dict):
                    self.fail[action] = dict(f)
                else:
                    raise ValueError("a failure wants an object")
            if "suggestions" in cmd:
                self.suggestions = list(cmd["suggestions"] or [])
            if "models" in cmd:
                self.models = list(cmd["models"] or [])
            return self.snapshot()

    def snapshot(self):
        return {"fail": copy.deepcopy(self.fail), "pastes": list(self.pastes),
                "suggestions": len(self.suggestions), "models": len(self.models)}

    def take_failure(self, action):
        with self.lock:
            f = self.fail.get(action)
            if f is None:
                return None
            times = f.get("times")
            if times is not None:
                if times <= 1:
                    self.fail.pop(action)
                else:
                    f["times"] = times - 1
            return error_response(int(f.get("status", 500)), f.get("error", "%s failed" % action))


def agents_of(req):
    with req.state.lock:
        a = req.state.extra.get("agents")
        if a is None:
            a = req.state.extra["agents"] = Agents()
        return a


def _tmux_child(group, window):
    return "%s:%s" % (group["id"], window)


def _find(tree, body):
    """(list holding the node, index) for the node a body names, or None."""
    groups = tree.setdefault("groups", [])
    for gi, g in enumerate(groups):
        children = g.setdefault("children", [])
        if body.get("workspaceId") == g.get("id") or (body.get("session") == g.get("id") and "window" not in body):
            if "paneId" not in body and "tabId" not in body:
                return groups, gi
        for ci, c in enumerate(children):
            if body.get("tabId") == c.get("id") and "paneId" not in body:
                return children, ci
            if body.get("session") == g.get("id") and "window" in body and _tmux_child(g, body["window"]) == c.get("id") \
                    and "paneId" not in body:
                return children, ci
            panes = c.get("panes") or []
            for pi, p in enumerate(panes):
                if body.get("paneId") == p.get("id"):
                    return panes, pi
    return None


def _group_for(tree, body):
    for g in tree.get("groups", []):
        if body.get("workspaceId") == g.get("id") or body.get("session") == g.get("id"):
            return g
        for c in g.get("children") or []:
            if body.get("tabId") == c.get("id") or any(body.get("paneId") == p.get("id") for p in c.get("panes") or []):
                return g
    return None


def _apply(agents, tree, action, body):
    """Changes the tree as the daemon would; an error text when the target is unknown."""
    if action == "git":
        return None if body.get("cwd") and body.get("op") in ("pull", "push", "fetch") else "cwd and op are required"
    if action in ("create", "launch"):
        g = _group_for(tree, body)
        if g is None:
            return "no such workspace"
        if action == "launch":
            found = _find(tree, body)
            if found is None:
                return "no such node"
            lst, i = found
            lst[i]["agent"] = lst[i]["command"] = body.get("agent") or ""
            lst[i]["agentStatus"] = "working"
            return None
        with agents.lock:
            agents.created += 1
            n = agents.created
        child = {"id": "%s:new%d" % (g["id"], n), "label": body.get("label") or "new%d" % n,
                 "title": body.get("label") or body.get("agent") or "shell", "cwd": body.get("cwd") or "",
                 "paneCount": 1, "agentPaneCount": 1 if body.get("agent") else 0}
        if body.get("agent"):
            child.update({"agent": body["agent"], "command": body["agent"], "agentStatus": "working",
                          "sessionId": "new-session-%d" % n, "stateChangeOrder": 1})
        g.setdefault("children", []).append(child)
        return None
    found = _find(tree, body)
    if found is None:
        return "no such node"
    lst, i = found
    if action == "close":
        lst.pop(i)
    elif action == "rename":
        if not body.get("label"):
            return "label is required"
        lst[i]["label"] = lst[i]["title"] = body["label"]
    elif action == "move":
        index = body.get("index")
        if not isinstance(index, int) or index < 0:
            return "index is required"
        lst.insert(min(index, len(lst) - 1), lst.pop(i))
    return None


def register(router):
    @router.route(["GET", "POST"], "/test/agents")
    def control(req):
        a = agents_of(req)
        if req.method == "GET":
            with a.lock:
                return json_response(a.snapshot())
        try:
            return json_response(a.control(req.json()))
        except (ValueError, TypeError) as e:
            return error_response(400, str(e))

    def action_route(action):
        @api(router, "POST", "/v1/workspaces/" + action)
        def handler(req, w, h, target):
            body = _body(req)
            if not isinstance(body, dict):
                return error_response(400, "invalid JSON body")
            failure = agents_of(req).take_failure(action)
            if failure is not None:
                return failure
            with w.lock:
                tree = w.hosts[target]["tree"]
                err = _apply(agents_of(req), tree, action, body)
                snapshot = copy.deepcopy(tree)
            if err:
                return error_response(404 if err.startswith("no such") else 400, err)
            if action != "git":
                w.push(target, {"workspaces": snapshot})
            return {"ok": True}

    for action in ACTIONS:
        action_route(action)

    @api(router, "POST", "/v1/workspaces/worktree/create")
    def worktree_create(req, w, h, target):
        body = _body(req)
        if not isinstance(body, dict) or not body.get("branch") or not body.get("path"):
            return error_response(400, "branch and path are required")
        failure = agents_of(req).take_failure("worktree")
        if failure is not None:
            return failure
        with w.lock:
            tree = w.hosts[target]["tree"]
            tree.setdefault("groups", []).append({
                "id": "wt-" + body["branch"], "label": body["branch"], "worktree": {"checkoutPath": body["path"]},
                "git": {"branch": body["branch"]}, "children": []})
            snapshot = copy.deepcopy(tree)
        w.push(target, {"workspaces": snapshot})
        return {"ok": True}

    @api(router, "GET", "/v1/composer/suggestions")
    def suggestions(req, w, h, target):
        a = agents_of(req)
        kind = req.query.get("kind", "")
        query = (req.query.get("query") or "").lower()
        try:
            limit = max(0, int(req.query.get("limit", "20")))
        except ValueError:
            return error_response(400, "limit must be a number")
        with a.lock:
            items = [s for s in a.suggestions if s.get("kind", "command") == kind
                     and str(s.get("label", "")).lower().lstrip("/").startswith(query.lstrip("/"))]
        return {"items": items[:limit]}

    @api(router, "GET", "/v1/session/options")
    def session_options(req, w, h, target):
        if not req.query.get("source") or not req.query.get("session"):
            return error_response(400, "source and session are required")
        a = agents_of(req)
        with a.lock:
            return {"models": list(a.models)}

    @api(router, "POST", "/v1/paste")
    def paste(req, w, h, target):
        b = _body(req)
        if not isinstance(b, dict) or not isinstance(b.get("data"), str) or not b.get("data"):
            return error_response(400, "invalid JSON body")
        try:
            size = len(base64.b64decode(b["data"], validate=True))
        except (binascii.Error, ValueError):
            return error_response(400, "data is not base64")
        a = agents_of(req)
        failure = a.take_failure("paste")
        if failure is not None:
            return failure
        rec = {"target": target, "mimeType": b.get("mimeType"), "size": size}
        for k in ("sessionId", "pane", "tab"):
            if b.get(k):
                rec[k] = b[k]
        with a.lock:
            a.pastes.append(rec)
        return {"ok": True}
