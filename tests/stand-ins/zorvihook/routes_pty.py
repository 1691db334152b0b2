"""Terminal streams: WebSocket GET "/gateway/v1/pty" (and "/v1/pty"), with the
stream protocol the product relies on (client messages "input", "resize",
"ack", "scroll", "select"; binary output under byte-count flow control),
POST of the same path for herdr's sidebar, and the control route /test/pty.

- Whole-session terminals run a small shell on a real pseudo-terminal.
- `pane` with mux tmux: a tmux control-mode pane (size records as text, the
  size owned by the server, "select" repaints another pane).
- `pane` with mux herdr: a herdr control pane (one socket per pane, "scroll").
- A flood (set by the control route) sends N bytes of text instead.
"""

import fcntl
import json
import os
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time

from .router import Response, error_response, json_response

CHUNK = 16384
BATCH = 65536
QUEUE = 8
HOLD_ABOVE = 1 << 20
RESUME_AT = 256 << 10
FAILSAFE = 5.0


def default_conf():
    return {
        "command": None,       # argv for session terminals; None: a plain sh
        "flood": 0,            # bytes of text to send instead of running a shell
        "banner": "",          # text sent first on every stream
        "close_reason": None,  # close at once with this reason (after the banner)
        "panes": {},           # control-mode pane -> text its repaint shows
    }


class Ptys:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.conf = default_conf()
            self.conns = []
            self.sidebar = []
            self.next_id = 1

    def snapshot(self):
        with self.lock:
            return {
                "conf": dict(self.conf),
                "streams": [{k: v for k, v in c.items() if k != "ws"} for c in self.conns],
                "open": sum(1 for c in self.conns if c["open"]),
                "sidebar": list(self.sidebar),
            }


def shared(req, key, make):
    """One object of a route module for the whole daemon, made on first use."""
    with req.state.lock:
        obj = req.state.extra.get(key)
        if obj is None:
            obj = req.state.extra[key] = make()
        return obj


def ptys_of(req):
    return shared(req, "ptys", Ptys)


class Flow:
    """Holds output while more than 1 MiB is unacknowledged (once acked at all)."""

    def __init__(self, record):
        self.cond = threading.Condition()
        self.enabled = False
        self.sent = 0
        self.acked = 0
        self.closed = False
        self.record = record

    def ack(self, n):
        with self.cond:
            self.enabled = True
            self.acked = max(self.acked, n)
            self.record["acked"] = self.acked
            self.cond.notify_all()

    def wait(self):
        with self.cond:
            if not self.enabled or self.sent - self.acked <= HOLD_ABOVE:
                return
            while not self.closed and self.sent - self.acked > RESUME_AT:
                before = self.acked
                self.cond.wait(FAILSAFE)
                if self.acked == before:
                    return  # no acknowledgement for 5 s: send anyway

    def add_sent(self, n):
        with self.cond:
            self.sent += n
            self.record["sent"] = self.sent
            self.record["max_unacked"] = max(self.record["max_unacked"], self.sent - self.acked)

    def close(self):
        with self.cond:
            self.closed = True
            self.cond.notify_all()


class Output:
    """Chunks from the producer to the one writer, coalesced up to 64 KiB."""

    def __init__(self, ws, flow):
        self.ws = ws
        self.flow = flow
        self.cond = threading.Condition()
        self.items = []       # ("data", bytes) or ("text", str)
        self.done = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def put(self, kind, data):
        with self.cond:
            while len(self.items) >= QUEUE and not self.done:
                self.cond.wait(0.5)
            if self.done:
                return False
            self.items.append((kind, data))
            self.cond.notify_all()
            return True

    def finish(self):
        with self.cond:
            self.done = True
            self.cond.notify_all()

    def _take(self):
        with self.cond:
            while not self.items and not self.done:
                self.cond.wait()
            if not self.items:
                return None
            kind, data = self.items.pop(0)
            if kind == "data":
                buf = bytearray(data)
                while self.items and self.items[0][0] == "data" and len(buf) < BATCH:
                    buf += self.items.pop(0)[1]
                data = bytes(buf)
            self.cond.notify_all()
            return kind, data

    def _run(self):
        try:
            while True:
                self.flow.wait()
                item = self._take()
                if item is None:
                    return
                kind, data = item
                if kind == "text":
                    self.ws.send_text(data)
                else:
                    self.ws.send_binary(data)
                    self.flow.add_sent(len(data))
        except (OSError, ConnectionError):
            self.finish()


def flood_text(n):
    line = b"".join(bytes([0x21 + (i % 90)]) for i in range(78)) + b"\r\n"
    block = line * (CHUNK // len(line) + 1)
    sent = 0
    while sent < n:
        piece = block[: min(CHUNK, n - sent)]
        sent += len(piece)
        yield piece


def run_shell(argv, out, cols, rows):
    """A session terminal: argv on a pseudo-terminal; returns (write, resize, stop)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    home = tempfile.mkdtemp(prefix="zorvi-pty-")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TERM": "xterm-256color",
           "COLORTERM": "truecolor", "PS1": "$ ", "LC_CTYPE": "C.UTF-8"}
    child = subprocess.Popen(["setsid", "-c"] + argv, stdin=slave, stdout=slave, stderr=slave,
                             env=env, cwd=home, close_fds=True)
    os.close(slave)

    def reader():
        try:
            while True:
                try:
                    data = os.read(master, CHUNK)
                except OSError:
                    break
                if not data or not out.put("data", data):
                    break
        finally:
            out.finish()

    threading.Thread(target=reader, daemon=True).start()

    def write(data):
        os.write(master, data)

    def resize(c, r):
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", r, c, 0, 0))

    def stop():
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            child.kill()
        child.wait()
        try:
            os.close(master)
        except OSError:
            pass
        subprocess.run(["rm", "-rf", home])

    return write, resize, stop


def _int(q, key, lo, hi, default):
    try:
        v = int(q.get(key, ""))
    except ValueError:
        return default
    return v if lo <= v <= hi else default


def register(router):
    @router.post("/test/pty")
    def control(req):
        p = ptys_of(req)
        cmd = req.json() or {}
        if cmd.get("reset"):
            p.reset()
        with p.lock:
            for k in default_conf():
                if k in cmd:
                    p.conf[k] = cmd[k]
            drop = [c["ws"] for c in p.conns if c["open"]] if cmd.get("drop") else []
        for ws in drop:
            ws.close(1011, "dropped by test")
        return json_response(p.snapshot())

    @router.get("/test/pty")
    def state(req):
        return json_response(ptys_of(req).snapshot())

    def sidebar(req):
        p = ptys_of(req)
        q = req.query
        if q.get("mux") != "herdr" or "hideSidebar" not in req.query_all:
            return error_response(400, "expected herdr and hideSidebar")
        with p.lock:
            p.sidebar.append({k: v for k, v in q.items()})
        return Response(204)

    def stream(req, ws):
        p = ptys_of(req)
        q = req.query
        mux = q.get("mux", "")
        pane = q.get("pane", "")
        kind = "session"
        if pane and mux.startswith("tmux"):
            kind = "tmux-control"
        elif pane and mux == "herdr":
            kind = "herdr-control"
        with p.lock:
            conf = json.loads(json.dumps(p.conf))
            record = {"id": p.next_id, "kind": kind, "query": dict(q), "received": [], "open": True,
                      "sent": 0, "acked": 0, "max_unacked": 0, "ws": ws}
            p.next_id += 1
            p.conns.append(record)
        flow = Flow(record)
        out = Output(ws, flow)
        state = {"pane": pane, "cols": _int(q, "cols", 1, 500, 80), "rows": _int(q, "rows", 1, 200, 24)}

        def repaint():
            text = conf["panes"].get(state["pane"], "pane %s\r\n$ " % state["pane"])
            if kind == "tmux-control":
                out.put("text", json.dumps({"cols": state["cols"], "rows": state["rows"], "type": "size"},
                                           separators=(",", ":")))
            out.put("data", ("\x1bc%s" % text).encode())

        write = resize = stop = None
        if conf["banner"]:
            out.put("data", conf["banner"].encode())
        if conf["close_reason"] is not None:
            time.sleep(0.1)
            ws.close(1000, conf["close_reason"])
        elif conf["flood"]:
            def flood():
                # like a program's output after the attach: the client has
                # acknowledged (and so turned on flow control) first
                with flow.cond:
                    flow.cond.wait_for(lambda: flow.enabled or flow.closed, timeout=5)
                for piece in flood_text(int(conf["flood"])):
                    if not out.put("data", piece):
                        return
            threading.Thread(target=flood, daemon=True).start()
        elif kind == "session":
            write, resize, stop = run_shell(conf["command"] or ["sh"], out, 120, 32)
        else:
            repaint()
        try:
            while (msg := ws.receive()) is not None:
                try:
                    m = json.loads(msg.data)
                except (ValueError, UnicodeDecodeError):
                    continue
                if not isinstance(m, dict):
                    continue
                t = m.get("type")
                if t != "ack":
                    with p.lock:
                        record["received"].append(m)
                if t == "ack" and isinstance(m.get("bytes"), int) and m["bytes"] >= 0:
                    flow.ack(m["bytes"])
                elif t == "input" and isinstance(m.get("data"), str) and m["data"]:
                    if write:
                        try:
                            write(m["data"].encode())
                        except OSError:
                            break
                    elif kind != "session":
                        out.put("data", m["data"].replace("\r", "\r\n").encode())
                elif t == "resize" and isinstance(m.get("cols"), int) and isinstance(m.get("rows"), int):
                    c, r = m["cols"], m["rows"]
                    if 1 <= c <= 500 and 1 <= r <= 200:
                        state["cols"], state["rows"] = c, r
                        if resize:
                            resize(c, r)
                        elif kind == "tmux-control":
                            out.put("text", json.dumps({"cols": c, "rows": r, "type": "size"}, separators=(",", ":")))
                elif t == "select" and kind == "tmux-control" and isinstance(m.get("pane"), str):
                    state["pane"] = m["pane"]
                    repaint()
        finally:
            flow.close()
            out.finish()
            if stop:
                stop()
            with p.lock:
                record["open"] = False
            ws.close(1000, "")

    for path in ("/gateway/v1/pty", "/v1/pty"):
        router.websocket(path)(stream)
        router.post(path)(sidebar)
