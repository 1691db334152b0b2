"""Hostile request heads and daemon answers against the bridge: each gets a
clear answer, the process keeps serving, and the daemon sees only
well-formed single requests."""

import json
import socket

import pytest

from zorvitest.bridge import TOKEN_HEADER
from zorvitest.rawhttp import read_body, read_head

BIG = 70000  # over the 65,533 bytes one header field may hold


@pytest.fixture(scope="module")
def world(request):
    # One host and one bridge for the whole table: a crash in any case shows
    # in the cases after it.
    from zorvitest.lab import Lab
    from zorvitest import bridge as bridge_mod
    lab = Lab()
    try:
        host = lab.add_host(None)
        bridge = bridge_mod.start_bridge(lab.env, lab.root)
    except Exception:
        lab.close()
        raise
    yield host, bridge
    bridge.stop()
    lab.close()


def exchange(bridge, raw, timeout=15):
    """Sends raw bytes; (status, headers, body) of the first answer, or None when closed without one."""
    with socket.create_connection((bridge.host, bridge.port), timeout=timeout) as s:
        s.sendall(raw)
        got = read_head(s)
        if got is None:
            return None
        status, headers, rest = got
        if "content-length" not in headers and headers.get("transfer-encoding") != "chunked":
            return status, headers, rest
        return status, headers, read_body(s, headers, rest)[0]


def head(method, path, token, extra="", body=b""):
    return ("%s %s HTTP/1.1\r\nHost: bridge\r\n%s: %s\r\n%s\r\n" % (method, path, TOKEN_HEADER, token, extra)).encode() + body


CLIENT_CASES = [
    # name, request(path, token), status, what the daemon saw (None: nothing)
    ("70 kB field value", lambda p, t: head("GET", p, t, "X-Big: %s\r\n" % ("v" * BIG)), 431, None),
    ("70 kB field name", lambda p, t: head("GET", p, t, "X-%s: v\r\n" % ("n" * BIG)), 431, None),
    ("70 kB field on an upgrade", lambda p, t: head("GET", p, t, "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                                                    "X-Big: %s\r\n" % ("v" * BIG)), 431, None),
    ("obs-fold is folded into one value", lambda p, t: head("GET", p, t, "X-A: a\r\n b\r\n"), 200, "GET"),
    ("bare LF line ends", lambda p, t: head("GET", p, t).replace(b"\r\n", b"\n"), 400, None),
    ("LF-LF inside the head", lambda p, t: head("GET", p, t, "X: a\n\nGET /evil HTTP/1.1\r\n"), 400, None),
    ("NUL inside a value", lambda p, t: head("GET", p, t, "X-A: a\x00b\r\n"), 400, None),
    ("CR inside a value", lambda p, t: head("GET", p, t, "X-A: a\rb\r\n"), 400, None),
    ("Content-Length with chunking", lambda p, t: head("POST", p, t, "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n",
                                                       b"3\r\nabc\r\n0\r\n\r\n"), 400, None),
    ("two different Content-Lengths", lambda p, t: head("POST", p, t, "Content-Length: 2\r\nContent-Length: 3\r\n",
                                                        b"abc"), 400, None),
    ("two equal Content-Lengths are one", lambda p, t: head("POST", p, t, "Content-Length: 2\r\nContent-Length: 2\r\n",
                                                            b"ab"), 200, "POST"),
    ("Transfer-Encoding xchunked", lambda p, t: head("POST", p, t, "Transfer-Encoding: xchunked\r\n",
                                                     b"3\r\nabc\r\n0\r\n\r\nGET /evil HTTP/1.1\r\n\r\n"), 501, None),
    ("Transfer-Encoding chunked, identity", lambda p, t: head("POST", p, t, "Transfer-Encoding: chunked, identity\r\n",
                                                              b"3\r\nabc\r\n0\r\n\r\n"), 501, None),
    ("two Transfer-Encodings", lambda p, t: head("POST", p, t, "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
                                                 b"3\r\nabc\r\n0\r\n\r\n"), 400, None),
    ("bad chunk size", lambda p, t: head("POST", p, t, "Transfer-Encoding: chunked\r\n", b"zz\r\nabc\r\n0\r\n\r\n"),
     400, None),
    ("unknown method", lambda p, t: head("PURGEX", p, t), 200, "PURGEX"),
    ("lower-case method", lambda p, t: head("get", p, t), 200, "get"),
]


@pytest.mark.parametrize("name, make, status, seen", CLIENT_CASES, ids=[c[0] for c in CLIENT_CASES])
def test_hostile_client_heads(world, name, make, status, seen):
    host, bridge = world
    host.daemon.clear_log()
    path = "/hosts/%s/test/echo?case=%s" % (host.target(), name.replace(" ", "-").replace(",", ""))
    answer = exchange(bridge, make(path, bridge.token))
    assert answer is not None, "closed without an answer"
    assert answer[0] == status, (answer[0], answer[2][:300])
    if status == 200:
        assert json.loads(answer[2])["method"] == seen
    if status in (400, 501) and answer[1].get("content-type") == "application/json":
        assert json.loads(answer[2])["error"]
    log = [e for e in host.daemon.requests() if e["path"] != "/v1/version"]
    assert [e["method"] for e in log if e["raw_query"].startswith("case=")] == ([seen] if seen else [])
    assert all(e["path"] == "/test/echo" for e in log), log  # nothing smuggled after the head
    assert bridge.proc.poll() is None
    assert bridge.request("GET", "/hosts/%s/v1/version" % host.target())[0] == 200


def test_request_pipelined_after_an_upgrade_head_is_not_a_request(world):
    host, bridge = world
    host.daemon.clear_log()
    raw = head("GET", "/hosts/%s/test/ws" % host.target(), bridge.token,
               "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")
    raw += head("GET", "/hosts/%s/test/echo?smuggled=1" % host.target(), bridge.token)
    answer = exchange(bridge, raw)
    assert answer is not None and answer[0] == 101
    assert not [e for e in host.daemon.requests() if e["path"] == "/test/echo"]
    assert bridge.request("GET", "/hosts/%s/v1/version" % host.target())[0] == 200


DAEMON_CASES = [
    # name, the daemon's scripted answer, status the client gets
    ("70 kB header value", {"status": 200, "body": "x", "headers": {"X-Big": "v" * BIG}}, 502),
    ("70 kB header name", {"status": 200, "body": "x", "headers": {"X-" + "n" * BIG: "v"}}, 502),
    ("70 kB header on a 101", {"status": 101, "headers": {"Connection": "Upgrade", "Upgrade": "websocket",
                                                           "X-Big": "v" * BIG}}, 502),
    ("header just small enough", {"status": 200, "body": "x", "headers": {"X-Big": "v" * 65533}}, 200),
]


@pytest.mark.parametrize("name, rule, status", DAEMON_CASES, ids=[c[0] for c in DAEMON_CASES])
def test_hostile_daemon_heads(world, name, rule, status):
    host, bridge = world
    host.daemon.reset()
    host.daemon.control(rules=[dict(rule, path="/test/scripted", times=1)])
    got, headers, body = exchange(bridge, head("GET", "/hosts/%s/test/scripted" % host.target(), bridge.token))
    assert got == status, body[:300]
    if status == 200:
        assert headers["x-big"] == rule["headers"]["X-Big"]
    if status == 502:
        assert json.loads(body)["error"].startswith("ssh bridge to %s failed: " % host.target())
    assert bridge.proc.poll() is None
    assert bridge.request("GET", "/hosts/%s/v1/version" % host.target())[0] == 200


def test_close_delimited_answer_ends_with_its_last_chunk(world):
    host, bridge = world
    for size in (0, 1, 100000, 1 << 20):
        answer = exchange(bridge, head("GET", "/hosts/%s/test/close-delimited?size=%d" % (host.target(), size),
                                       bridge.token))
        assert answer is not None and answer[0] == 200
        assert answer[1].get("transfer-encoding") == "chunked"
        assert answer[2] == bytes(i % 251 for i in range(size))


@pytest.mark.parametrize("method, status, seen", [("POST", 502, 1), ("GET", 200, 2)])
def test_pooled_pipe_dying_in_flight_is_retried_only_when_harmless(world, method, status, seen):
    host, bridge = world
    host.daemon.reset()
    for _ in range(2):  # an idle pipe waits in the pool
        assert bridge.request("GET", "/hosts/%s/v1/version" % host.target())[0] == 200
    host.daemon.control(rules=[{"path": "/test/echo", "drop": True, "times": 1}])
    got, _, body = bridge.request(method, "/hosts/%s/test/echo" % host.target())
    assert got == status, body[:300]
    assert [e["method"] for e in host.daemon.requests("/test/echo")] == [method] * seen
