"""A loopback HTTP server for shell tests: serves pages the test registers
and collects what the pages POST to /report (JSON bodies)."""
import http.server
import json
import threading
import time


class PageServer:
    def __init__(self):
        self.pages = {}
        self.reports = []
        self._cond = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                page = server.pages.get(self.path.split("?")[0])
                body = (page if page is not None else "not found").encode()
                self.send_response(200 if page is not None else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                report = json.loads(self.rfile.read(length) or b"null")
                with server._cond:
                    server.reports.append(report)
                    server._cond.notify_all()
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self._http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self._http.serve_forever, daemon=True).start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self._http.server_address[1]}"

    def url(self, path):
        return self.origin + path

    def wait(self, predicate, timeout=20, what="a report"):
        """The first report (oldest first) that satisfies `predicate`."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for report in self.reports:
                    if predicate(report):
                        return report
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no {what}; reports: {self.reports!r}"[:4000])
                self._cond.wait(left)

    def close(self):
        self._http.shutdown()
        self._http.server_close()
