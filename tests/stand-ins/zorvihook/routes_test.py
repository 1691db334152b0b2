"""Test-only routes: echo, streams, WebSocket echo, slow head, control, log."""

import base64
import time

from .router import error_response, json_response, text_response


def _num(req, key, default, kind=float):
    try:
        return kind(req.query.get(key, default))
    except ValueError:
        return default


def register(router):
    def echo(req):
        return json_response({
            "method": req.method,
            "path": req.path,
            "raw_query": req.raw_query,
            "query": req.query_all,
            "headers": req.header_pairs,
            "body": req.body.decode("utf-8", "replace"),
            "body_b64": base64.b64encode(req.body).decode(),
            "http_version": req.http_version,
            "peer": req.peer,
        })

    router.any("/test/echo")(echo)
    router.any("/test/echo/{rest...}")(echo)

    @router.get("/test/sse")
    def sse(req):
        count = _num(req, "count", 3, int)
        interval = _num(req, "interval", 0.5)
        with req.stream(200, {"Content-Type": "text/event-stream", "Cache-Control": "no-cache"}) as out:
            for i in range(count):
                if i:
                    time.sleep(interval)
                    if req.client_gone():
                        return None
                out.write("id: %d\ndata: %d\n\n" % (i, i))
        return None

    @router.get("/test/big")
    def big(req):
        # Streamed bulk data for throughput runs.
        size = _num(req, "size", 1 << 20, int)
        chunk = b"z" * 65536
        with req.stream(200, {"Content-Type": "application/octet-stream"}) as out:
            while size > 0:
                out.write(chunk[:size])
                size -= len(chunk)
        return None

    @router.get("/test/close-delimited")
    def close_delimited(req):
        # An answer with neither a length nor chunks: its end is the end of
        # the connection, as an HTTP/1.0 server would send it.
        size = _num(req, "size", 100000, int)
        req.http_version = "HTTP/1.0"
        with req.stream(200, {"Content-Type": "application/octet-stream"}) as out:
            sent = 0
            while sent < size:
                piece = bytes((sent + i) % 251 for i in range(min(8192, size - sent)))
                out.write(piece)
                sent += len(piece)
        return None

    @router.websocket("/test/ws", subprotocols=["echo"])
    def ws_echo(req, ws):
        while True:
            msg = ws.receive()
            if msg is None:
                return
            if msg.kind == "text" and msg.data == "close-me":
                ws.close(4000, "asked to close")
                return
            ws.send(msg.data)

    @router.get("/test/slow")
    def slow(req):
        time.sleep(_num(req, "delay", 2.0))
        return text_response("slow")

    @router.route(["GET", "POST"], "/test/control")
    def control(req):
        if req.method == "GET":
            return req.state.snapshot()
        try:
            return req.state.control(req.json())
        except ValueError as e:
            return error_response(400, str(e))

    @router.route(["GET", "DELETE"], "/test/log")
    def log(req):
        if req.method == "DELETE":
            req.state.clear_log()
            return None
        return json_response(req.state.entries())
