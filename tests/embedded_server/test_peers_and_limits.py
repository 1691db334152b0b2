"""Who may use the embedded web server, and what a hung daemon costs it: the
real zorvi-embedded-serve, a client of another user id, and the stand-in
daemon told to hang."""

import json
import os
import resource
import select
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

from zorvitest import wait_for
from zorvitest.paths import REPO_DIR

SERVE_BIN = os.environ.get("ZORVI_EMBEDDED_SERVE_BIN") or os.path.join(
    REPO_DIR, "build", "bin", "zorvi-embedded-serve")
NOBODY = 65534


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Serve:
    """One zorvi-embedded-serve; its standard error goes to a file."""

    def __init__(self, tmp, daemon_port, bridge_address=None, token="tok", max_fds=None):
        (tmp / "index.html").write_text("<!doctype html>")
        self.errors = tmp / "serve.err"
        args = [SERVE_BIN, "--root", str(tmp), "--daemon-port", str(daemon_port)]
        env = dict(os.environ)
        if bridge_address:
            args += ["--bridge-address", bridge_address]
            env["ZORVI_BRIDGE_TOKEN"] = token
        def limit():
            if max_fds:
                resource.setrlimit(resource.RLIMIT_NOFILE, (max_fds, max_fds))
        with open(self.errors, "wb") as err:
            self.proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=err, preexec_fn=limit)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        line = self.proc.stdout.readline() if ready else b""
        if not line:
            self.stop()
            pytest.fail("zorvi-embedded-serve printed no startup line")
        self.port = int(json.loads(line)["url"].rstrip("/").rpartition(":")[2])

    def fds(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def cpu_seconds(self):
        fields = open("/proc/%d/stat" % self.proc.pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


@pytest.fixture
def serve(tmp_path):
    if not os.access(SERVE_BIN, os.X_OK):
        pytest.skip("zorvi-embedded-serve is not built (%s missing)" % SERVE_BIN)
    started = []

    def start(**kw):
        s = Serve(tmp_path, **kw)
        started.append(s)
        return s

    yield start
    for s in started:
        s.stop()


class RecordingBridge:
    """Stands in for the bridge: counts connections, answers each with 200."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.address = "127.0.0.1:%d" % self.sock.getsockname()[1]
        self.heads = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                data = b""
                while b"\r\n\r\n" not in data:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                self.heads.append(data)
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nbridge")

    def close(self):
        self.sock.close()


CLIENT = r"""
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
s.sendall(sys.argv[2].encode().decode("unicode_escape").encode())
data = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
sys.stdout.buffer.write(data)
"""


def request_as(uid, port, head):
    """The answer to `head`, sent by a process running as `uid`."""
    def drop():
        if uid != os.getuid():
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
    done = subprocess.run([sys.executable, "-c", CLIENT, str(port), head.encode("unicode_escape").decode()],
                          preexec_fn=drop, capture_output=True, timeout=20)
    assert done.returncode == 0, done.stderr
    return done.stdout.decode(errors="replace")


def test_other_users_get_403_and_never_reach_the_bridge(serve):
    if os.geteuid() != 0:
        pytest.skip("dropping to another user id needs root")
    bridge = RecordingBridge()
    try:
        s = serve(daemon_port=free_port(), bridge_address=bridge.address)
        host = "Host: 127.0.0.1:%d\r\n" % s.port
        heads = [
            "GET /gateway/hosts/box/v1/version HTTP/1.1\r\n" + host + "\r\n",
            "GET /gateway/v1/pty?host=box HTTP/1.1\r\n" + host +
            "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
            "GET / HTTP/1.1\r\n" + host + "\r\n",
        ]
        for head in heads:
            answer = request_as(NOBODY, s.port, head)
            assert answer.startswith("HTTP/1.1 403 Forbidden\r\n"), answer
            assert answer.endswith('{"error":"forbidden: connection from another user"}'), answer
        assert bridge.heads == []

        # The shell's own user is served, by the bridge for the bridge's routes.
        answer = request_as(os.getuid(), s.port, heads[0])
        assert answer.startswith("HTTP/1.1 200 OK\r\n") and answer.endswith("bridge"), answer
        assert len(bridge.heads) == 1 and b"X-Zorvi-Bridge-Token: tok" in bridge.heads[0]
        assert request_as(os.getuid(), s.port, heads[2]).startswith("HTTP/1.1 200 OK\r\n")
    finally:
        bridge.close()
    # Refusals are logged, but not once per connection.
    s.stop()
    log = s.errors.read_text()
    assert log.count("embedded web refused a connection from user %d" % NOBODY) == 1, log


def timed_get(port):
    began = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=5) as c:
        c.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
        data = b""
        while chunk := c.recv(65536):
            data += chunk
    assert data.startswith(b"HTTP/1.1 200 OK\r\n"), data[:200]
    return time.monotonic() - began


def test_aborted_requests_to_a_hung_daemon_leave_no_sockets_behind(serve, hook_daemon):
    daemon = hook_daemon()
    daemon_port = int(daemon.addresses[0].rpartition(":")[2])
    s = serve(daemon_port=daemon_port)
    before = s.fds()
    timed_get(s.port)
    wait_for(lambda: s.fds() <= before, what="the first connection's socket to close")
    # Hung for real: the kernel still completes a few connections for it
    # (which it never reads), the rest wait in the handshake.
    os.kill(daemon.pid, signal.SIGSTOP)
    try:
        clients = []
        for _ in range(200):
            c = socket.create_connection(("127.0.0.1", s.port), timeout=5)
            c.sendall(b"GET /v1/version HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % s.port)
            clients.append(c)
        # A client and an upstream socket each, until the connect limit (5 s):
        # the server may still be taking the last ones in on a loaded machine.
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline and s.fds() <= before + 200:
            time.sleep(0.05)
        assert s.fds() > before + 200
        # Meanwhile the server answers at once.
        assert max(timed_get(s.port) for _ in range(5)) < 0.1

        for c in clients:  # the page gives up: aborted fetches close their sockets
            c.close()
        # Within the connect limit (5 s) of the last ones, all are gone.
        deadline = time.monotonic() + 8
        while time.monotonic() < deadline and s.fds() > before:
            time.sleep(0.1)
        assert s.fds() <= before
        assert timed_get(s.port) < 0.1
    finally:
        os.kill(daemon.pid, signal.SIGCONT)


def test_out_of_descriptors_the_server_sheds_connections_and_recovers(serve, hook_daemon):
    daemon = hook_daemon()
    s = serve(daemon_port=int(daemon.addresses[0].rpartition(":")[2]), max_fds=64)
    os.kill(daemon.pid, signal.SIGSTOP)
    try:
        clients = []
        for _ in range(60):  # two descriptors each: more than the process may hold
            c = socket.create_connection(("127.0.0.1", s.port), timeout=5)
            c.sendall(b"GET /v1/version HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % s.port)
            clients.append(c)
        for c in clients:
            c.setblocking(False)

        # Running out shows one of two ways, by how accepts and relays happen
        # to interleave: the listener drops a connection it cannot take in and
        # says so, or a relay cannot open its daemon connection and answers 502
        # naming the error.
        def ran_out():
            if "embedded web accept failed: Too many open files; connection dropped" in s.errors.read_text():
                return True
            for c in clients:
                try:
                    if b"Too many open files" in c.recv(4096, socket.MSG_PEEK):
                        return True
                except OSError:
                    pass
            return False

        wait_for(ran_out, 10, "the server out of descriptors", interval=0.05)
        assert s.fds() <= 64
        # At the limit the loop drops what it cannot hold instead of spinning.
        cpu = s.cpu_seconds()
        time.sleep(1)
        assert s.cpu_seconds() - cpu < 0.2
        for c in clients:
            c.close()
        deadline = time.monotonic() + 8
        while time.monotonic() < deadline:
            try:
                if timed_get(s.port) < 0.1:
                    break
            except (AssertionError, OSError):
                pass
            time.sleep(0.2)
        assert timed_get(s.port) < 0.1
    finally:
        os.kill(daemon.pid, signal.SIGCONT)
    s.stop()


def test_a_still_waiting_client_gets_504_from_a_silent_daemon(tmp_path, hook_daemon):
    if not os.access(SERVE_BIN, os.X_OK):
        pytest.skip("zorvi-embedded-serve is not built")
    daemon = hook_daemon()
    daemon.control(rules=[{"path_prefix": "/v1/hang", "hang": True}])
    (tmp_path / "index.html").write_text("x")
    proc = subprocess.Popen([SERVE_BIN, "--root", str(tmp_path), "--daemon-port",
                             daemon.addresses[0].rpartition(":")[2], "--relay-answer-timeout-ms", "500"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        port = int(json.loads(proc.stdout.readline())["url"].rstrip("/").rpartition(":")[2])
        with socket.create_connection(("127.0.0.1", port), timeout=5) as c:
            c.sendall(b"GET /v1/hang HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
            data = b""
            while chunk := c.recv(65536):
                data += chunk
        assert data.startswith(b"HTTP/1.1 504 Gateway Timeout\r\n"), data
        assert data.endswith(b'{"error":"gateway timeout: no answer within 500 ms"}')
    finally:
        proc.terminate()
        proc.wait(10)
