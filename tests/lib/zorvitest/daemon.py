"""Starting the stand-in zorvi-hook and steering it through its unix socket."""

import http.client
import json
import os
import socket
import subprocess
import time

from . import procs
from .paths import STANDIN_HOOK
from .wait import scaled


class UnixHTTPConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout=10):
        super().__init__("localhost", timeout=timeout)
        self._path = path

    def connect(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(self.timeout)
        s.connect(self._path)
        self.sock = s


class Daemon:
    """One stand-in daemon process; `ns` runs it inside that network namespace.

    Every TCP address in `listen` is inside the namespace (or here when
    ns is None); the unix socket in `state_dir` is reachable from anywhere.
    """

    def __init__(self, state_dir, listen=("127.0.0.1:24543",), ns=None, extra_args=()):
        self.state_dir = state_dir
        self.listen = list(listen)
        self.ns = ns
        self.extra_args = list(extra_args)
        self.proc = None
        self.pid = None

    @property
    def socket_path(self):
        return os.path.join(self.state_dir, "daemon.sock")

    @property
    def addresses(self):
        """TCP addresses as bound (port 0 replaced by the real port)."""
        try:
            with open(os.path.join(self.state_dir, "ready")) as f:
                return [a for a in f.read().split() if not a.startswith("unix:")]
        except FileNotFoundError:
            return []

    def start(self, timeout=60.0, detach=False):
        if self.alive():
            raise RuntimeError("daemon already running")
        os.makedirs(self.state_dir, exist_ok=True)
        try:
            os.remove(os.path.join(self.state_dir, "ready"))
        except FileNotFoundError:
            pass
        cmd = [STANDIN_HOOK, "serve", "--state-dir", self.state_dir]
        for a in self.listen:
            cmd += ["--listen", a]
        cmd += self.extra_args
        if self.ns:
            cmd = ["ip", "netns", "exec", self.ns] + cmd
        log = open(os.path.join(self.state_dir, "daemon.log"), "ab")
        try:
            self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         start_new_session=detach)
        finally:
            log.close()
        self.pid = self.proc.pid
        end = time.monotonic() + scaled(timeout)
        ready = os.path.join(self.state_dir, "ready")
        while not os.path.exists(ready):
            if self.proc.poll() is not None:
                raise RuntimeError("stand-in daemon exited with %s: %s" % (self.proc.returncode, self.log_text()))
            if time.monotonic() > end:
                self.stop()
                raise RuntimeError("stand-in daemon not ready within %ss: %s" % (timeout, self.log_text()))
            time.sleep(0.02)
        return self

    def log_text(self):
        try:
            with open(os.path.join(self.state_dir, "daemon.log"), errors="replace") as f:
                return f.read()[-4000:]
        except FileNotFoundError:
            return ""

    def alive(self):
        if self.proc is not None:
            return self.proc.poll() is None
        return self.pid is not None and procs.alive(self.pid)

    def stop(self, timeout=3.0):
        if self.pid is None:
            return
        procs.kill_and_wait([self.pid], timeout)
        if self.proc is not None:
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        self.proc = None
        self.pid = None

    def restart(self, **kw):
        self.stop()
        return self.start(**kw)

    # steering through the unix socket

    def request(self, method, path, body=None, headers=None, timeout=10):
        """(status, headers dict, body bytes) from the daemon's own routes."""
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            headers = dict(headers or {}, **{"Content-Type": "application/json"})
        conn = UnixHTTPConnection(self.socket_path, timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            conn.close()

    def _json(self, method, path, body=None):
        status, _, data = self.request(method, path, body)
        if status >= 300:
            raise RuntimeError("%s %s -> %d %s" % (method, path, status, data[:200]))
        return json.loads(data) if data else None

    def control(self, **cmd):
        """Sends one control command (see tests/stand-ins/README.md)."""
        return self._json("POST", "/test/control", cmd)

    def reset(self):
        return self.control(reset=True)

    def set_version(self, version):
        return self.control(version=version)

    def script(self, path=None, *, path_prefix=None, method=None, status=None, json_body=None,
               body=None, headers=None, delay=None, hang=None, drop=None, times=None):
        """Adds one rule; e.g. script("/v1/herdr/sidebar", status=404, json_body={"error": "x"})."""
        rule = {"path": path} if path is not None else {"path_prefix": path_prefix}
        for k, v in (("method", method), ("status", status), ("json", json_body), ("body", body),
                     ("headers", headers), ("delay", delay), ("hang", hang), ("drop", drop),
                     ("times", times)):
            if v is not None:
                rule[k] = v
        return self.control(rules=[rule])

    def requests(self, path=None):
        """The request log, optionally only entries for one path."""
        entries = self._json("GET", "/test/log")
        return [e for e in entries if path is None or e["path"] == path]

    def clear_log(self):
        self.request("DELETE", "/test/log")

    def wait_for_request(self, path, timeout=20.0, count=1):
        end = time.monotonic() + scaled(timeout)
        while True:
            got = self.requests(path)
            if len(got) >= count:
                return got[count - 1]
            if time.monotonic() > end:
                raise AssertionError("no request for %s within %ss" % (path, timeout))
            time.sleep(0.05)
