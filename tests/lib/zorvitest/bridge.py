"""Starting zorvi-desktop-bridge for a test and stopping it for sure."""

import http.client
import json
import os
import select
import signal
import subprocess
import threading
import time

from .paths import BRIDGE_BIN
from .wait import scaled

TOKEN_HEADER = "X-Zorvi-Bridge-Token"
DEFAULT_TOKEN = "0123456789abcdef" * 4


class BridgeStartError(Exception):
    pass


class Bridge:
    """A running bridge: .address "127.0.0.1:PORT", .port, .token, .proc."""

    def __init__(self, proc, address, token, stderr_path):
        self.proc = proc
        self.address = address
        self.host, _, port = address.rpartition(":")
        self.port = int(port)
        self.token = token
        self.stderr_path = stderr_path
        self.stdout_rest = []
        self._drain = threading.Thread(target=self._drain_stdout, daemon=True)
        self._drain.start()

    def _drain_stdout(self):
        # The bridge must print nothing after its startup line; keep any for asserts.
        for line in self.proc.stdout:
            self.stdout_rest.append(line)

    @property
    def url(self):
        return "http://" + self.address

    def ws_url(self, path):
        return "ws://" + self.address + path

    def auth_headers(self, extra=None):
        h = {TOKEN_HEADER: self.token}
        h.update(extra or {})
        return h

    def request(self, method, path, body=None, headers=None, token=True, timeout=30):
        """(status, headers dict, body bytes); a fresh connection each call."""
        h = dict(headers or {})
        if token:
            h[TOKEN_HEADER] = self.token if token is True else token
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            h.setdefault("Content-Type", "application/json")
        conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=h)
            r = conn.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            conn.close()

    def stderr_text(self):
        try:
            with open(self.stderr_path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self, timeout=8.0):
        """SIGTERM, wait up to timeout, then SIGKILL; returns the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._drain.join(2)
        return self.proc.returncode


def start_bridge(env, workdir, token=DEFAULT_TOKEN, extra_args=(), token_via="env",
                 control_dir=True, timeout=30.0, binary=None, env_update=None):
    """Starts the bridge and reads its startup line within timeout.

    token_via "env" passes ZORVI_BRIDGE_TOKEN (the shell's way), "arg" passes
    --token. control_dir=True gives it a private control folder below
    workdir (the default one is shared by every process on the machine);
    a text is passed as is; None passes nothing. env_update adds to (or, with
    None values, removes from) the environment.
    """
    binary = binary or BRIDGE_BIN
    args = [binary]
    env = dict(env)
    for k, v in (env_update or {}).items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    env.pop("ZORVI_BRIDGE_TOKEN", None)
    if token is not None:
        if token_via == "env":
            env["ZORVI_BRIDGE_TOKEN"] = token
        else:
            args += ["--token", token]
    extra_args = list(extra_args)
    if control_dir is True:
        control_dir = os.path.join(workdir, "ctl")
    if control_dir is not None and not any(a.lstrip("-").startswith("control-dir") for a in extra_args):
        args += ["--control-dir", control_dir]
    args += extra_args
    os.makedirs(workdir, exist_ok=True)
    stderr_path = os.path.join(workdir, "bridge-%d.stderr" % time.monotonic_ns())
    with open(stderr_path, "wb") as err:
        proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=err)
    line, rest = _read_line(proc, timeout)
    if rest:
        _kill(proc)
        raise BridgeStartError("output after the startup line: %r" % rest[:200])
    if not line:
        _kill(proc)
        with open(stderr_path, errors="replace") as f:
            detail = f.read()[-2000:]
        raise BridgeStartError("no startup line within %ss (exit %s): %s" % (timeout, proc.returncode, detail))
    try:
        address = json.loads(line)["address"]
    except (ValueError, KeyError, TypeError):
        _kill(proc)
        raise BridgeStartError("bad startup line: %r" % line)
    return Bridge(proc, address, token, stderr_path)


def _kill(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()


def _read_line(proc, timeout):
    """(first line, bytes after it) from proc's stdout; ("", b"") on timeout or exit."""
    fd = proc.stdout.fileno()
    buf = b""
    end = time.monotonic() + scaled(timeout)
    while b"\n" not in buf:
        left = end - time.monotonic()
        if left <= 0:
            return "", b""
        r, _, _ = select.select([fd], [], [], left)
        if not r:
            return "", b""
        chunk = os.read(fd, 4096)
        if not chunk:
            return "", b""
        buf += chunk
    line, _, rest = buf.partition(b"\n")
    return line.decode(errors="replace"), rest
