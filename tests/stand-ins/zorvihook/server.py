"""HTTP/1.1 and WebSocket plumbing: one thread per connection, keep-alive."""

import http.server
import json
import select
import socket
import socketserver
import threading
import time
import urllib.parse

from . import websocket
from .router import Response, error_response, json_response

# Paths a test uses to steer the daemon: never scripted, never logged.
UNSCRIPTED = ("/test/control", "/test/log")


class Stream:
    """A streamed answer: every write goes out at once."""

    def __init__(self, handler, chunked):
        self._h = handler
        self._chunked = chunked
        self.closed = False

    def write(self, data):
        if isinstance(data, str):
            data = data.encode()
        if not data or self.closed:
            return
        if self._chunked:
            data = b"%x\r\n%s\r\n" % (len(data), data)
        self._h.wfile.write(data)
        self._h.wfile.flush()

    def close(self):
        if self.closed:
            return
        self.closed = True
        if self._chunked:
            self._h.wfile.write(b"0\r\n\r\n")
            self._h.wfile.flush()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.close()
        except OSError:
            pass


class Request:
    """What a route handler sees; see tests/stand-ins/README.md."""

    def __init__(self, handler, state, body):
        self._h = handler
        self.state = state
        self.method = handler.command
        target = handler.path
        self.path, _, self.raw_query = target.partition("?")
        self.http_version = handler.request_version
        self.headers = handler.headers
        self.header_pairs = list(handler.headers.items())
        self.query_all = urllib.parse.parse_qs(self.raw_query, keep_blank_values=True)
        self.query = {k: v[0] for k, v in self.query_all.items()}
        self.body = body
        addr = handler.client_address
        self.peer = "%s:%d" % tuple(addr[:2]) if isinstance(addr, tuple) else str(addr)
        self.params = {}
        self._stream = None

    def json(self):
        return json.loads(self.body) if self.body else None

    def stream(self, status=200, headers=None):
        if self._stream is not None:
            raise RuntimeError("answer already started")
        chunked = self.http_version == "HTTP/1.1"
        h = dict(headers or {})
        if chunked:
            h["Transfer-Encoding"] = "chunked"
        else:
            self._h.close_connection = True
        self._h.write_head(status, h)
        self._stream = Stream(self._h, chunked)
        return self._stream

    def client_gone(self):
        return self._h.peer_closed(0)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "zorvi-hook-stand-in"
    # Set on the subclass made by make_handler.
    app = None

    def log_message(self, fmt, *args):
        pass

    def write_head(self, status, headers):
        reason = http.server.BaseHTTPRequestHandler.responses.get(status, ("",))[0]
        lines = ["%s %d %s" % (self.protocol_version, status, reason)]
        for k, v in headers.items():
            lines.append("%s: %s" % (k, v))
        if self.close_connection and "Connection" not in headers:
            lines.append("Connection: close")
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        self.wfile.flush()

    def send_whole(self, resp):
        h = dict(resp.headers)
        body = resp.body
        if resp.status in (204, 304) or 100 <= resp.status < 200:
            body = b""
        else:
            h["Content-Length"] = str(len(body))
        self.write_head(resp.status, h)
        if self.command != "HEAD" and body:
            self.wfile.write(body)
            self.wfile.flush()

    def peer_closed(self, timeout):
        """True when the peer has closed its side (waits up to timeout)."""
        try:
            r, _, _ = select.select([self.connection], [], [], timeout)
            if not r:
                return False
            return self.connection.recv(1, socket.MSG_PEEK) == b""
        except (OSError, ValueError):
            return True

    def read_body(self):
        te = (self.headers.get("Transfer-Encoding") or "").lower()
        # A body cut short or malformed is no request: the connection just
        # closes (ConnectionError), as a real server drops an incomplete one.
        if "chunked" in te:
            parts = []
            while True:
                line = self.rfile.readline(1024)
                if not line.endswith(b"\n"):
                    raise ConnectionError("chunked body cut short")
                try:
                    size = int(line.split(b";")[0].strip(), 16)
                except ValueError:
                    raise ConnectionError("bad chunk size")
                if size == 0:
                    while True:
                        trailer = self.rfile.readline(65537)
                        if not trailer:
                            raise ConnectionError("chunked body cut short")
                        if trailer in (b"\r\n", b"\n"):
                            return b"".join(parts)
                data = self.rfile.read(size)
                if len(data) < size or not self.rfile.readline(8).endswith(b"\n"):
                    raise ConnectionError("chunked body cut short")
                parts.append(data)
        n = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(n) if n > 0 else b""
        if len(data) < n:
            raise ConnectionError("body cut short")
        return data

    def handle_one_request(self):
        try:
            self.raw_requestline = self.rfile.readline(65537)
            if not self.raw_requestline:
                self.close_connection = True
                return
            if len(self.raw_requestline) > 65536:
                self.close_connection = True
                self.send_whole(error_response(414, "request line too long"))
                return
            if not self.parse_request():
                return
            self.app.dispatch(self)
            self.wfile.flush()
        except (ConnectionError, TimeoutError, OSError):
            self.close_connection = True

    # parse_request answers bad requests with send_error; keep it short.
    def send_error(self, code, message=None, explain=None):
        self.close_connection = True
        try:
            self.send_whole(error_response(code, message or "bad request"))
        except OSError:
            pass


class App:
    """Ties the router and the shared state to each request."""

    def __init__(self, router, state):
        self.router = router
        self.state = state

    def dispatch(self, h):
        body = h.read_body()
        req = Request(h, self.state, body)
        if req.path not in UNSCRIPTED:
            self.state.record(req)
            rule = self.state.take_rule(req.method, req.path)
            if rule is not None and self._apply_rule(h, rule):
                return
        route, params = self.router.resolve(req.method, req.path)
        if route is None:
            h.send_whole(error_response(params, "not found" if params == 404 else "method not allowed"))
            return
        req.params = params
        if route.websocket:
            self._serve_websocket(h, req, route)
            return
        try:
            result = route.handler(req)
        except (ConnectionError, OSError):
            h.close_connection = True
            return
        except Exception as e:  # a bug in a route: answer, keep serving
            if req._stream is None:
                h.send_whole(error_response(500, "stand-in route failed: %r" % e))
            else:
                h.close_connection = True
            return
        if req._stream is not None:
            req._stream.close()
            return
        if result is None:
            result = Response(204)
        elif isinstance(result, (dict, list)):
            result = json_response(result)
        h.send_whole(result)

    def _apply_rule(self, h, rule):
        """Acts on a scripted rule; True when it answered for the route."""
        if rule.get("delay"):
            time.sleep(float(rule["delay"]))
        hang = rule.get("hang")
        if hang:
            limit = None if hang is True else float(hang)
            end = None if limit is None else time.monotonic() + limit
            while not h.peer_closed(0.2):
                if end is not None and time.monotonic() >= end:
                    break
            h.close_connection = True
            return True
        if rule.get("drop"):
            h.close_connection = True
            try:
                h.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return True
        if "status" not in rule:
            return False
        status = int(rule["status"])
        if "json" in rule:
            resp = json_response(rule["json"], status)
        else:
            resp = Response(status, rule.get("body", ""), {"Content-Type": "text/plain; charset=utf-8"})
        resp.headers.update(rule.get("headers") or {})
        h.send_whole(resp)
        return True

    def _serve_websocket(self, h, req, route):
        key = req.headers.get("Sec-WebSocket-Key")
        upgrade = (req.headers.get("Upgrade") or "").lower()
        if upgrade != "websocket" or not key:
            h.send_whole(error_response(426, "websocket upgrade required"))
            return
        head = {
            "Upgrade": "websocket",
            "Connection": "Upgrade",
            "Sec-WebSocket-Accept": websocket.accept_key(key.strip()),
        }
        offered = [p.strip() for p in (req.headers.get("Sec-WebSocket-Protocol") or "").split(",") if p.strip()]
        for p in offered:
            if p in route.subprotocols:
                head["Sec-WebSocket-Protocol"] = p
                break
        h.close_connection = True
        h.write_head(101, head)
        ws = websocket.WebSocket(h.rfile, h.wfile, h.connection)
        try:
            route.handler(req, ws)
        except (ConnectionError, OSError):
            return
        if not ws.closed:
            ws.close()


def make_handler(app):
    return type("BoundHandler", (Handler,), {"app": app})


class TCPServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def server_bind(self):
        # HTTPServer.server_bind looks up the host name; not needed here.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


class UnixServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


def serve(servers):
    threads = []
    for s in servers:
        t = threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
        t.start()
        threads.append(t)
    return threads


def parse_listen(text):
    host, _, port = text.rpartition(":")
    if not host or not port.isdigit():
        raise ValueError("--listen wants HOST:PORT, got %r" % text)
    return host.strip("[]"), int(port)

