"""The embedded web server relaying to the real bridge and, through its ssh
host bridge, to a fixture host's daemon."""

import json
import os
import select
import signal
import socket
import subprocess

import pytest
import websocket

from zorvitest.paths import REPO_DIR

SERVE_BIN = os.environ.get("ZORVI_EMBEDDED_SERVE_BIN") or os.path.join(
    REPO_DIR, "build", "bin", "zorvi-embedded-serve")


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Served:
    def __init__(self, proc, url):
        self.proc = proc
        self.url = url
        self.port = int(url.rstrip("/").rpartition(":")[2])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


@pytest.fixture
def embedded_server(tmp_path):
    if not os.access(SERVE_BIN, os.X_OK):
        pytest.skip("zorvi-embedded-serve is not built (%s missing)" % SERVE_BIN)
    started = []

    def start(bridge=None, daemon_port=None):
        (tmp_path / "index.html").write_text("<!doctype html>")
        args = [SERVE_BIN, "--root", str(tmp_path), "--daemon-port", str(daemon_port or closed_port())]
        env = dict(os.environ)
        if bridge is not None:
            args += ["--bridge-address", bridge.address]
            env["ZORVI_BRIDGE_TOKEN"] = bridge.token
        proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        ready, _, _ = select.select([proc.stdout], [], [], 10)
        line = proc.stdout.readline() if ready else b""
        served = Served(proc, json.loads(line)["url"]) if line else None
        if served is None:
            proc.kill()
            proc.wait()
            pytest.fail("zorvi-embedded-serve printed no startup line")
        started.append(served)
        return served

    try:
        yield start
    finally:
        for s in started:
            s.stop()


def test_websocket_through_relay_and_bridge_reaches_fixture_host(remote_host, start_bridge, embedded_server):
    host = remote_host()
    bridge = start_bridge()
    served = embedded_server(bridge=bridge)  # no local daemon: remote-only mode
    url = "ws://127.0.0.1:%d/gateway/hosts/%s/test/ws" % (served.port, host.target())
    ws = websocket.create_connection(url, origin="http://127.0.0.1:%d" % served.port, timeout=30)
    try:
        ws.send("hello through the relay")
        assert ws.recv() == "hello through the relay"
        payload = bytes(range(256)) * 64
        ws.send_binary(payload)
        assert ws.recv() == payload
    finally:
        ws.close()


def test_plain_request_through_bridge_and_foreign_origin_refused(remote_host, start_bridge, embedded_server):
    host = remote_host()
    bridge = start_bridge()
    served = embedded_server(bridge=bridge)
    conn = socket.create_connection(("127.0.0.1", served.port), timeout=30)
    with conn:
        conn.sendall(("GET /gateway/hosts/%s/v1/version HTTP/1.1\r\nHost: localhost:%d\r\n"
                      "Connection: keep-alive\r\n\r\n" % (host.target(), served.port)).encode())
        data = b""
        while chunk := conn.recv(65536):
            data += chunk
    assert data.startswith(b"HTTP/1.1 200"), data[:300]
    assert b'"version"' in data

    url = "ws://127.0.0.1:%d/gateway/hosts/%s/test/ws" % (served.port, host.target())
    with pytest.raises(websocket.WebSocketBadStatusException) as refused:
        websocket.create_connection(url, origin="https://attacker.example", timeout=30)
    assert refused.value.status_code == 403


def test_cross_site_page_in_chromium_gets_nothing_relayed(remote_host, ssh_lab, start_bridge, embedded_server,
                                                          tmp_path):
    """A page of another loopback origin fires GETs that carry no Origin
    (<img>, no-cors fetch): none may reach the bridge, which would run ssh to
    a host the page chose."""
    chromium = "/usr/bin/chromium"
    if not os.access(chromium, os.X_OK):
        pytest.skip("chromium is not installed (run scripts/setup)")
    host = remote_host()
    bridge = start_bridge()
    served = embedded_server(bridge=bridge)  # no local daemon: bridge-eligible paths go to the bridge
    base = "http://127.0.0.1:%d" % served.port
    site = tmp_path / "site"
    site.mkdir()
    (site / "attack.html").write_text(
        "<!doctype html><body>"
        "<img src='%(b)s/gateway/hosts/%(h)s/v1/version'>"
        "<script>fetch('%(b)s/gateway/hosts/%(h)s/test/echo', {mode: 'no-cors'});"
        "fetch('%(b)s/gateway/hosts/%(h)s/test/echo', {mode: 'no-cors', method: 'POST', body: 'x'});"
        "</script></body>" % {"b": base, "h": host.target()})
    page_server = subprocess.Popen(["/usr/bin/python3", "-m", "http.server", "0", "--bind", "127.0.0.2",
                                    "--directory", str(site)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = page_server.stdout.readline().decode()  # "Serving HTTP on 127.0.0.2 port N ..."
        port = int(line.split(" port ")[1].split()[0])
        profile = tmp_path / "profile"
        subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--user-data-dir=%s" % profile, "--virtual-time-budget=5000", "--dump-dom",
                        "http://127.0.0.2:%d/attack.html" % port],
                       capture_output=True, timeout=60)
    finally:
        page_server.kill()
        page_server.wait()
    assert host.daemon.requests("/v1/version") == []
    assert host.daemon.requests("/test/echo") == []
    assert host.ssh_clients() == []

    # The same request from the shell's own page (same-origin) does go through.
    conn = socket.create_connection(("127.0.0.1", served.port), timeout=30)
    with conn:
        conn.sendall(("GET /gateway/hosts/%s/v1/version HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                      "Sec-Fetch-Site: same-origin\r\n\r\n" % (host.target(), served.port)).encode())
        data = b""
        while chunk := conn.recv(65536):
            data += chunk
    assert data.startswith(b"HTTP/1.1 200"), data[:300]
