"""Kept-alive client connections to the bridge: resting between requests,
the head's time limit, and HEAD answers that carry no body."""

import json
import socket
import subprocess
import time

import pytest

from zorvitest.bridge import TOKEN_HEADER
from zorvitest.rawhttp import read_body, read_head
from zorvitest.wait import scaled


# The head's time limit, set small so its tests need not wait out the 5 s default.
HEAD_LIMIT = 0.5


@pytest.fixture
def bridge(start_bridge):
    return start_bridge(env_update={"ZORVI_BRIDGE_HEAD_TIMEOUT_MS": str(int(HEAD_LIMIT * 1000))})


class Conn:
    """One kept-alive connection; answers read exactly by their framing."""

    def __init__(self, bridge):
        self.bridge = bridge
        self.s = socket.create_connection((bridge.host, bridge.port), timeout=10)
        self.rest = b""

    def send(self, method, path, token=True):
        tok = "%s: %s\r\n" % (TOKEN_HEADER, self.bridge.token) if token else ""
        self.s.sendall(("%s %s HTTP/1.1\r\nHost: %s\r\n%s\r\n" % (method, path, self.bridge.address, tok)).encode())

    def answer(self, head_only=False):
        got = read_head(self.s, self.rest)
        assert got is not None, "closed before an answer: %r" % self.rest
        status, headers, self.rest = got
        body = b""
        if not head_only:
            body, self.rest = read_body(self.s, headers, self.rest)
        return status, headers, body


def test_a_connection_may_rest_longer_than_the_head_limit(bridge):
    c = Conn(bridge)
    c.send("GET", "/nope")
    assert c.answer()[0] == 404
    time.sleep(3 * HEAD_LIMIT)  # the rest itself is what is tested
    c.send("GET", "/hosts/a%20b/x")
    status, _, body = c.answer()
    assert status == 400 and json.loads(body) == {"error": "invalid ssh host a b"}


def test_the_head_limit_starts_with_the_heads_first_byte(bridge):
    c = Conn(bridge)
    c.send("GET", "/nope")
    assert c.answer()[0] == 404
    time.sleep(3 * HEAD_LIMIT)  # a limit counted from the answer would close at once below
    start = time.monotonic()
    c.s.sendall(b"GET /nope HTTP/1.1\r\n")  # begun, never finished
    c.s.settimeout(60)
    assert c.s.recv(100) == b""
    assert time.monotonic() - start >= HEAD_LIMIT


def test_a_head_limit_that_is_not_a_number_of_milliseconds_is_refused(ssh_lab, bridge_binary):
    for value in ("0", "5s", ""):
        env = dict(ssh_lab.env, ZORVI_BRIDGE_HEAD_TIMEOUT_MS=value, ZORVI_BRIDGE_TOKEN="t")
        done = subprocess.run([bridge_binary], env=env, capture_output=True, text=True, timeout=scaled(30))
        assert done.returncode == 2 and done.stdout == "", value
        assert "ZORVI_BRIDGE_HEAD_TIMEOUT_MS" in done.stderr, value


def test_head_answers_of_the_bridges_own_routes_have_no_body(bridge):
    c = Conn(bridge)
    for path, token, status in (("/nope", True, 404), ("/nope", False, 401), ("/hosts/a%20b/x", True, 400),
                                ("/gateway/v1/pty?host=h&mux=tmux", True, 405), ("/hosts/h", True, 404)):
        c.send("HEAD", path, token=token)
        got, headers, _ = c.answer(head_only=True)
        assert got == status, path
        assert "content-length" in headers  # the length a GET's body would have
        c.send("GET", "/hosts/a%20b/x")  # the next answer on the same connection is its own
        got, _, body = c.answer()
        assert got == 400 and json.loads(body) == {"error": "invalid ssh host a b"}, (path, body)
