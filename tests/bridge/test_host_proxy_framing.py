"""The /hosts/ proxy keeps request and answer framing straight over pooled
ssh -W pipes, whatever the client or the daemon sends."""

import json
import socket
import subprocess
import time

import pytest

from zorvitest.bridge import TOKEN_HEADER
from zorvitest.rawhttp import read_body, read_head


@pytest.fixture
def host(remote_host):
    return remote_host()


@pytest.fixture
def bridge(start_bridge):
    return start_bridge()


def test_expect_continue_bodies_then_gets_each_get_their_own_answer(host, bridge):
    t = host.target()
    for i in range(10):
        with socket.create_connection((bridge.host, bridge.port), timeout=20) as s:
            body = b'{"n": %d}' % i
            s.sendall(("POST /hosts/%s/test/echo?post=%d HTTP/1.1\r\nHost: x\r\n%s: %s\r\n"
                       "Expect: 100-continue\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                       % (t, i, TOKEN_HEADER, bridge.token, len(body))).encode())
            status, headers, rest = read_head(s)
            assert status == 100  # told to go on before the body is sent
            s.sendall(body)
            status, headers, rest = read_head(s, rest)
            assert status == 200, (status, headers)
            echo = json.loads(read_body(s, headers, rest)[0])
            assert (echo["method"], echo["raw_query"], echo["body"]) == ("POST", "post=%d" % i, body.decode())
        status, _, data = bridge.request("GET", "/hosts/%s/test/echo?get=%d" % (t, i))
        assert status == 200, data
        echo = json.loads(data)
        assert (echo["method"], echo["raw_query"]) == ("GET", "get=%d" % i)


def ssh_pipes(bridge):
    out = subprocess.run(["ps", "-o", "pid=,args=", "--ppid", str(bridge.proc.pid)],
                         capture_output=True, text=True).stdout
    return [int(line.split()[0]) for line in out.splitlines() if " -W " in line]


def test_vanished_clients_of_a_quiet_stream_free_their_pipes(host, bridge):
    clients = []
    for _ in range(5):
        s = socket.create_connection((bridge.host, bridge.port), timeout=20)
        s.sendall(("GET /hosts/%s/test/sse?count=2&interval=60 HTTP/1.1\r\nHost: x\r\n%s: %s\r\n\r\n"
                   % (host.target(), TOKEN_HEADER, bridge.token)).encode())
        got = b""
        while b"data: 0" not in got:
            chunk = s.recv(4096)
            assert chunk, got
            got += chunk
        clients.append(s)
    assert len(ssh_pipes(bridge)) == 5  # one pipe per open stream, the daemon now quiet
    for s in clients:
        s.close()
    start = time.monotonic()
    while ssh_pipes(bridge) and time.monotonic() - start < 1.0:
        time.sleep(0.05)
    assert ssh_pipes(bridge) == []
    # The bridge still serves this host.
    assert bridge.request("GET", "/hosts/%s/v1/version" % host.target())[0] == 200
