"""The reverse proxy under /hosts/ against real fixture hosts over real ssh."""

import http.client
import json
import os
import signal
import socket
import subprocess
import threading
import time

import pytest
import websocket

from zorvitest.bridge import TOKEN_HEADER
from zorvitest.lab import UNRESOLVABLE
from zorvitest.wait import wait_for


@pytest.fixture
def host(remote_host):
    return remote_host(daemon_ports=(24600,))


def header_map(pairs):
    out = {}
    for k, v in pairs:
        out.setdefault(k.lower(), []).append(v)
    return out


def test_request_reaches_remote_daemon_as_sent(host, bridge):
    body = b'{"hello": "world"}'
    status, headers, data = bridge.request(
        "POST", "/gateway/hosts/%s/test/echo/a%%20b%%2Fc?x=1&y=a%%2Bb" % host.target(), body=body,
        headers={"X-Forwarded-For": "6.6.6.6", "Forwarded": "for=x", "X-Custom": "kept",
                 "Connection": "close, X-Hop", "X-Hop": "dropped"})
    assert status == 200, data
    echo = json.loads(data)
    assert echo["method"] == "POST"
    assert echo["path"] == "/test/echo/a%20b%2Fc"
    assert echo["raw_query"] == "x=1&y=a%2Bb"
    assert echo["body"] == body.decode()
    h = header_map(echo["headers"])
    assert h["host"] == ["127.0.0.1:24543"]
    assert h["x-custom"] == ["kept"]
    for gone in ("x-zorvi-bridge-token", "x-forwarded-for", "forwarded", "x-hop"):
        assert gone not in h, gone


def test_daemon_port_in_target_is_used(host, bridge):
    status, _, data = bridge.request("GET", "/hosts/%s/test/echo" % host.target(daemon_port=24600))
    assert status == 200, data
    assert header_map(json.loads(data)["headers"])["host"] == ["127.0.0.1:24600"]
    assert host.daemon.requests("/test/echo")  # the stand-in on that host saw it


def test_first_event_arrives_before_the_stream_ends(host, bridge):
    # The daemon sends the second event long after the first: a proxy that
    # held the answer back would hand both over together.
    with socket.create_connection((bridge.host, bridge.port), timeout=60) as s:
        s.sendall(("GET /hosts/%s/test/sse?count=2&interval=30 HTTP/1.1\r\nHost: x\r\n%s: %s\r\n\r\n"
                   % (host.target(), TOKEN_HEADER, bridge.token)).encode())
        got = b""
        while b"data: 0" not in got:
            chunk = s.recv(4096)
            assert chunk, got
            got += chunk
        assert b"data: 1" not in got, "first event held back"
        assert b"text/event-stream" in got


def test_websocket_echo_round_trips(host, bridge):
    ws = websocket.create_connection(bridge.ws_url("/hosts/%s/test/ws" % host.target()),
                                     header=["%s: %s" % (TOKEN_HEADER, bridge.token)], timeout=20)
    try:
        ws.send("hello")
        assert ws.recv() == "hello"
        ws.send_binary(b"\x00\x01\xff" * 30000)
        assert ws.recv() == b"\x00\x01\xff" * 30000
    finally:
        ws.close()


def test_unreachable_host_gives_502_with_sshs_last_line(ssh_lab, bridge):
    status, _, data = bridge.request("GET", "/hosts/%s/v1/version" % UNRESOLVABLE)
    assert status == 502
    msg = json.loads(data)["error"]
    assert msg.startswith("ssh bridge to %s failed: " % UNRESOLVABLE)
    # ssh's own last line, in parentheses, closes the message.
    assert msg.endswith(")") and "(ssh: Could not resolve hostname zorvi-no-such-host.invalid" in msg, msg


@pytest.mark.parametrize("target", [
    "-oProxyCommand=touch%20/tmp/zorvi-pwned", "a%20b", "host%0Aevil", "a" * 60000 + "%20",
    "host:0", "host:70000", "host%2300", "host%2365536", "%5B::1%5D", "user@", ":22",
])
def test_hostile_targets_get_400_and_start_no_ssh(ssh_lab, bridge, target):
    before = set(ssh_lab.ssh_client_pids())
    status, _, data = bridge.request("GET", "/hosts/%s/v1/version" % target)
    assert status == 400, data[:200]
    assert json.loads(data)["error"].startswith("invalid ssh host ")
    assert set(ssh_lab.ssh_client_pids()) <= before
    assert not os.path.exists("/tmp/zorvi-pwned")


def test_sequential_requests_reuse_at_most_four_pipes(host, bridge):
    for _ in range(10):
        status, _, _ = bridge.request("GET", "/hosts/%s/v1/version" % host.target())
        assert status == 200
    pipes = [p for p in bridge_children(bridge) if "-W" in p]
    assert 1 <= len(pipes) <= 4, pipes


def test_concurrent_clients_reuse_pipes_instead_of_starting_one_per_request(host, bridge):
    # Each ssh -W pipe reaches the daemon from its own port, so the distinct
    # peers the daemon saw count the pipes the bridge started.
    clients, rounds = 12, 6
    barrier = threading.Barrier(clients)
    peers, errors = [], []

    def client():
        try:
            conn = http.client.HTTPConnection(bridge.host, bridge.port, timeout=30)
            for _ in range(rounds):
                barrier.wait(timeout=60)
                conn.request("GET", "/hosts/%s/test/echo" % host.target(), headers={TOKEN_HEADER: bridge.token})
                res = conn.getresponse()
                body = res.read()
                assert res.status == 200, body
                peers.append(json.loads(body)["peer"])
            conn.close()
        except Exception as e:  # noqa: BLE001 - reported by the main thread
            barrier.abort()
            errors.append(e)

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    assert len(peers) == clients * rounds
    assert len(set(peers)) <= clients, "more pipes started than clients ever ran at once"


def bridge_children(bridge):
    out = subprocess.run(["ps", "-o", "args=", "--ppid", str(bridge.proc.pid)],
                         capture_output=True, text=True).stdout
    return [line.split() for line in out.splitlines() if line.strip()]


def test_sigterm_closes_masters_and_leaves_no_ssh(host, bridge, ssh_lab):
    assert bridge.request("GET", "/hosts/%s/v1/version" % host.target())[0] == 200
    args = list(bridge.proc.args)
    control_dir = args[args.index("--control-dir") + 1]
    assert len(control_dir) < 50, "the fixture's control folder is too long for ssh"
    check = ["ssh", "-o", "ControlPath=%s/%%C" % control_dir, "-O", "check", host.name]
    assert subprocess.run(check, env=ssh_lab.env, capture_output=True).returncode == 0
    start = time.monotonic()
    bridge.proc.send_signal(signal.SIGTERM)
    assert bridge.proc.wait(timeout=3.5) == 0
    assert time.monotonic() - start < 3.5
    assert subprocess.run(check, env=ssh_lab.env, capture_output=True).returncode != 0
    wait_for(lambda: not ssh_lab.ssh_client_pids(), timeout=10, what="the bridge's ssh processes to end")
