"""Route table and answer helpers; no I/O here (server.py does that)."""

import json
import mimetypes
import os
import re
import urllib.parse


class Response:
    """A whole answer: status, headers and a body of bytes."""

    def __init__(self, status=200, body=b"", headers=None):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.headers = dict(headers or {})


def json_response(obj, status=200, headers=None):
    h = {"Content-Type": "application/json"}
    h.update(headers or {})
    return Response(status, json.dumps(obj).encode(), h)


def text_response(text, status=200, content_type="text/plain; charset=utf-8"):
    return Response(status, text.encode(), {"Content-Type": content_type})


def error_response(status, message):
    return json_response({"error": message}, status)


def file_response(path, content_type=None):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except (FileNotFoundError, IsADirectoryError, NotADirectoryError):
        return error_response(404, "not found")
    ctype = content_type or mimetypes.guess_type(path)[0] or "application/octet-stream"
    return Response(200, data, {"Content-Type": ctype})


_PARAM = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)(\.\.\.)?\}")


class Route:
    def __init__(self, methods, pattern, handler, websocket=False, subprotocols=None):
        self.methods = methods
        self.pattern = pattern
        self.handler = handler
        self.websocket = websocket
        self.subprotocols = list(subprotocols or [])
        self.literal = _PARAM.search(pattern) is None
        self.catch_all = pattern.endswith("...}")
        self.regex = None if self.literal else _compile(pattern)

    def match(self, path):
        if self.literal:
            return {} if path == self.pattern else None
        m = self.regex.fullmatch(path)
        if not m:
            return None
        return {k: urllib.parse.unquote(v) for k, v in m.groupdict().items()}

    def allows(self, method):
        if "*" in self.methods or method in self.methods:
            return True
        return method == "HEAD" and "GET" in self.methods


def _compile(pattern):
    out, pos = [], 0
    for m in _PARAM.finditer(pattern):
        out.append(re.escape(pattern[pos:m.start()]))
        if m.group(2):
            if m.end() != len(pattern):
                raise ValueError("{name...} must end the pattern: " + pattern)
            out.append("(?P<%s>.*)" % m.group(1))
        else:
            out.append("(?P<%s>[^/]+)" % m.group(1))
        pos = m.end()
    out.append(re.escape(pattern[pos:]))
    return re.compile("".join(out), re.S)


class Router:
    """Maps (method, raw path) to a handler; see tests/stand-ins/README.md."""

    def __init__(self):
        self.routes = []

    def route(self, methods, pattern, websocket=False, subprotocols=None):
        if isinstance(methods, str):
            methods = [methods]
        methods = [m.upper() for m in methods]

        def deco(fn):
            self.routes.append(Route(methods, pattern, fn, websocket, subprotocols))
            return fn
        return deco

    def get(self, pattern):
        return self.route("GET", pattern)

    def post(self, pattern):
        return self.route("POST", pattern)

    def put(self, pattern):
        return self.route("PUT", pattern)

    def delete(self, pattern):
        return self.route("DELETE", pattern)

    def any(self, pattern):
        return self.route("*", pattern)

    def websocket(self, pattern, subprotocols=None):
        return self.route("GET", pattern, websocket=True, subprotocols=subprotocols)

    def _ordered(self):
        lit = [r for r in self.routes if r.literal]
        pat = [r for r in self.routes if not r.literal and not r.catch_all]
        # The most specific catch-all first: "/assets/{rest...}" before "/{rest...}".
        rest = sorted((r for r in self.routes if r.catch_all),
                      key=lambda r: -len(r.pattern[:r.pattern.rindex("{")]))
        return lit + pat + rest

    def resolve(self, method, path):
        """Returns (route, params), or (None, status) with 404 or 405."""
        path_matched = False
        for r in self._ordered():
            params = r.match(path)
            if params is None:
                continue
            path_matched = True
            if r.allows(method):
                return r, params
        return None, (405 if path_matched else 404)


def load_route_modules(package_dir, package_name):
    """Imports every routes_<name>.py of the package, in name order."""
    import importlib
    mods = []
    for fn in sorted(os.listdir(package_dir)):
        if fn.startswith("routes_") and fn.endswith(".py"):
            mods.append(importlib.import_module("%s.%s" % (package_name, fn[:-3])))
    return mods
