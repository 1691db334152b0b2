"""The /hosts/ proxy keeps request and answer framing straight over pooled
ssh -W pipes, whatever the client or the daemon sends."""

import base64
import json
import os
import socket
import subprocess
import sys
import time

import pytest

from zorvitest.bridge import TOKEN_HEADER
from zorvitest.rawhttp import read_body, read_head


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


def test_large_bodies_both_ways_keep_one_connection_in_step(host, bridge):
    # Bodies far larger than any one read or pipe, with the daemon's head and
    # body in separate writes: each answer must arrive whole, head first, and
    # leave the connection ready for the next request.
    upload = os.urandom(3 << 20)
    pattern = bytes(i % 251 for i in range(251)) * (2_500_000 // 251 + 1)
    cases = [
        ("POST", "/test/echo", upload, lambda body: base64.b64decode(json.loads(body)["body_b64"]) == upload),
        ("GET", "/test/close-delimited?size=2500000", b"", lambda body: body == pattern[:2_500_000]),
        ("GET", "/test/echo?after=big", b"", lambda body: json.loads(body)["raw_query"] == "after=big"),
    ]
    with socket.create_connection((bridge.host, bridge.port), timeout=30) as s:
        rest = b""
        for method, path, body, check in cases * 2:
            s.sendall(("%s /hosts/%s%s HTTP/1.1\r\nHost: x\r\n%s: %s\r\nContent-Length: %d\r\n\r\n"
                       % (method, host.target(), path, TOKEN_HEADER, bridge.token, len(body))).encode() + body)
            answer = read_head(s, rest)
            assert answer is not None, path
            status, headers, rest = answer
            assert status == 200, (path, headers)
            got, rest = read_body(s, headers, rest)
            assert check(got), path
        assert rest == b""


# Answers every request with its head, then after a pause a body of known
# length, so the head reaches the bridge in a read of its own.
SPLIT_UPSTREAM = """
import socket, sys, time
size = int(sys.argv[2])
body = bytes(i % 251 for i in range(size))
l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(("127.0.0.1", int(sys.argv[1]))); l.listen(8); print("ready", flush=True)
while True:
    c, _ = l.accept(); c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = b""
    while True:
        while b"\\r\\n\\r\\n" not in buf:
            d = c.recv(65536)
            if not d: break
            buf += d
        if b"\\r\\n\\r\\n" not in buf: break
        buf = buf.split(b"\\r\\n\\r\\n", 1)[1]
        c.sendall(b"HTTP/1.1 200 OK\\r\\nContent-Length: %d\\r\\n\\r\\n" % size)
        time.sleep(0.05)
        c.sendall(body)
    c.close()
"""


@pytest.fixture
def split_upstream(host):
    port, size = 24650, 1_000_000
    proc = subprocess.Popen(["ip", "netns", "exec", host.ns, sys.executable, "-c", SPLIT_UPSTREAM, str(port), str(size)],
                            stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        yield host.target(daemon_port=port), bytes(i % 251 for i in range(size))
    finally:
        proc.kill()
        proc.wait()


def test_a_head_that_comes_alone_is_sent_before_its_body(bridge, split_upstream):
    target, expected = split_upstream
    with socket.create_connection((bridge.host, bridge.port), timeout=30) as s:
        rest = b""
        for _ in range(2):
            s.sendall(("GET /hosts/%s/big HTTP/1.1\r\nHost: x\r\n%s: %s\r\n\r\n"
                       % (target.replace("#", "%23"), TOKEN_HEADER, bridge.token)).encode())
            answer = read_head(s, rest)
            assert answer is not None
            status, headers, rest = answer
            assert (status, headers.get("content-length")) == (200, str(len(expected)))
            got, rest = read_body(s, headers, rest)
            assert got == expected
