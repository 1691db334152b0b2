"""Transcript streams ("/v1/transcripts", WebSocket) and the diff service's
event socket ("/v1/diff/<id>/api/events"), for this machine and remote
targets, scripted through POST /test/transcripts (see the README)."""

import json
import threading

from .router import Response, json_response
from .routes_pty import shared
from .routes_web import api
from .transcript_samples import PNG, SUBAGENTS, sample, sample_threads

PAGE = 75


class Transcripts:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.lines = {}        # session, or (session, agent) for a subagent's thread -> list of entries (each with "line")
            self.backlog = 100     # entries in the first message
            self.sockets = []      # (session, agent or None, ws)
            self.diff_sockets = []
            self.requests = []     # "older" requests received
            self.subagents = {}    # session -> subagent list, sent after the backlog
            self.opened = []       # the query of every stream opened

    def send_all(self, session, msg):
        with self.lock:
            socks = [ws for s, a, ws in self.sockets if a is None and (session is None or s == session)]
        for ws in socks:
            try:
                ws.send_text(json.dumps(msg))
            except OSError:
                pass


def of(req):
    return shared(req, "transcripts", Transcripts)


def page_before(lines, before, limit):
    older = [e for e in lines if e["line"] < before][-limit:]
    start = older[0]["line"] if older else before
    return older, start, bool(lines) and lines[0]["line"] < start


def register(router):
    @router.post("/test/transcripts")
    def control(req):
        """{"reset", "backlog": N, "lines": {session: count | [entries]}, "threads": {session: {agent: [entries]}},
        "append": {session: [entries]}, "send": {session: message}, "drop": true, "diff_event": type}"""
        t = of(req)
        cmd = req.json() or {}
        if cmd.get("reset"):
            t.reset()
        with t.lock:
            if "backlog" in cmd:
                t.backlog = int(cmd["backlog"])
            for session, v in (cmd.get("lines") or {}).items():
                t.lines[session] = ([{"line": i, "role": "assistant", "text": "line %d" % i} for i in range(int(v))]
                                    if isinstance(v, int) else sorted(v, key=lambda e: e["line"]))
            for session, threads in (cmd.get("threads") or {}).items():
                for agent, entries in threads.items():
                    t.lines[(session, agent)] = sorted(entries, key=lambda e: e["line"])
            for session in cmd.get("samples") or []:
                t.lines[session] = sample()
                t.subagents[session] = SUBAGENTS
                for agent, entries in sample_threads().items():
                    t.lines[(session, agent)] = entries
            for session, entries in (cmd.get("append") or {}).items():
                t.lines.setdefault(session, []).extend(entries)
            drop = [ws for _, _, ws in t.sockets] if cmd.get("drop") else []
            diff = list(t.diff_sockets) if cmd.get("diff_event") else []
            state = {"open": len(t.sockets), "older": list(t.requests), "diff_open": len(t.diff_sockets), "opened": list(t.opened)}
        for session, entries in (cmd.get("append") or {}).items():
            t.send_all(session, {"entries": entries})
        for session, msg in (cmd.get("send") or {}).items():
            t.send_all(session or None, msg)
        for ws in drop:
            ws.close(1011, "dropped by test")
        for ws in diff:
            try:
                ws.send_text(json.dumps({"type": cmd["diff_event"]}))
            except OSError:
                pass
        return json_response(state)

    @api(router, "GET", "/v1/transcripts", websocket=True)
    def transcripts(req, w, h, target, ws):
        t = of(req)
        session = req.query.get("session", "")
        agent = req.query.get("agent") or None
        if not session or not req.query.get("source"):
            ws.close(1008, "session and source are required")
            return
        # a subagent's thread is its own transcript, without a subagent list
        key = (session, agent) if agent else session
        with t.lock:
            lines = list(t.lines.get(key, []))
            backlog = lines[-t.backlog:] if t.backlog else []
            t.sockets.append((session, agent, ws))
            t.opened.append({"session": session, "source": req.query.get("source"), "agent": agent,
                             "subagents": req.query.get("subagents")})
        start = backlog[0]["line"] if backlog else 0
        ws.send_text(json.dumps({"type": "backlog", "startLine": start, "hasMore": bool(lines) and lines[0]["line"] < start,
                                 "entries": backlog}))
        with t.lock:
            subs = None if agent else t.subagents.get(session)
        if subs is not None:
            ws.send_text(json.dumps({"type": "subagents", "subagents": subs}))
        try:
            while (msg := ws.receive()) is not None:
                try:
                    m = json.loads(msg.data)
                except ValueError:
                    continue
                if not isinstance(m, dict) or m.get("type") != "older":
                    continue
                before, limit = m.get("beforeLine"), m.get("limit", PAGE)
                if not isinstance(before, int) or not isinstance(limit, int) or limit <= 0:
                    ws.send_text(json.dumps({"type": "error", "error": "bad older request"}))
                    continue
                with t.lock:
                    t.requests.append({"session": session, "beforeLine": before, "limit": limit})
                    lines = list(t.lines.get(key, []))
                older, start, more = page_before(lines, before, limit)
                ws.send_text(json.dumps({"type": "older", "startLine": start, "hasMore": more, "entries": older}))
        finally:
            with t.lock:
                if (session, agent, ws) in t.sockets:
                    t.sockets.remove((session, agent, ws))

    @api(router, "GET", "/v1/transcripts/blob")
    def blob(req, w, h, target):
        """Every transcript image is the same small PNG; a request without
        session, line, block and source answers 400."""
        q = req.query
        if not all(q.get(k) for k in ("session", "line", "block", "source")):
            return json_response({"error": "session, line, block and source are required"}, 400)
        return Response(200, PNG, {"Content-Type": "image/png", "Cache-Control": "no-store"})

    @api(router, "GET", "/v1/transcripts/file")
    def transcript_file(req, w, h, target):
        """A file named in a transcript: the small PNG for an absolute ".png"
        path, else a line of text naming the path; no absolute path answers 400."""
        path = req.query.get("path") or ""
        if not path.startswith("/"):
            return json_response({"error": "an absolute path is required"}, 400)
        if path.endswith(".png"):
            return Response(200, PNG, {"Content-Type": "image/png", "Cache-Control": "no-store"})
        return Response(200, ("contents of %s\n" % path).encode(), {"Content-Type": "text/plain; charset=utf-8"})

    def diff_events(req, ws):
        t = of(req)
        with t.lock:
            t.diff_sockets.append(ws)
        try:
            while ws.receive() is not None:
                pass
        finally:
            with t.lock:
                if ws in t.diff_sockets:
                    t.diff_sockets.remove(ws)

    for prefix in ("/gateway", "/gateway/hosts/{target}", ""):
        router.websocket(prefix + "/v1/diff/{id}/api/events")(diff_events)

    @router.get("/test/transcripts")
    def state(req):
        t = of(req)
        with t.lock:
            return json_response({"open": len(t.sockets), "older": list(t.requests), "diff_open": len(t.diff_sockets),
                                  "opened": list(t.opened)})

