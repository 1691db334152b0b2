"""The token check and the routes the front door admits."""

import json
import socket

import pytest

from zorvitest.bridge import TOKEN_HEADER


def raw_request(bridge, head):
    with socket.create_connection((bridge.host, bridge.port), timeout=10) as s:
        s.sendall(head.encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return data


@pytest.mark.parametrize("token", [False, "", "x", None])
def test_wrong_or_missing_token_is_401_before_routing(bridge, token):
    if token is None:
        token = bridge.token[:-1] + ("0" if bridge.token[-1] != "0" else "1")
    for path in ("/v1/pty?host=h", "/nowhere", "/hosts/h/v1/version"):
        status, headers, body = bridge.request("GET", path, token=token)
        assert status == 401
        assert body == b'{"error":"unauthorized"}\n'
        assert headers["Content-Type"] == "application/json"


def test_token_one_byte_longer_is_refused_and_first_value_counts(bridge):
    assert bridge.request("GET", "/v1/hosts/forwards", token=bridge.token + "a")[0] == 401
    both = ("GET /v1/hosts/forwards HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "%s: wrong\r\n%s: %s\r\n\r\n" % (TOKEN_HEADER, TOKEN_HEADER, bridge.token))
    assert raw_request(bridge, both).startswith(b"HTTP/1.1 401")
    lower = ("GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
             "x-zorvi-bridge-token: %s\r\n\r\n" % bridge.token)
    assert raw_request(bridge, lower).startswith(b"HTTP/1.1 404")


@pytest.mark.parametrize("path,status", [
    ("/gateway/gateway/v1/pty?host=h", 404),
    ("/gateway", 404),
    ("/hosts", 404),
    ("/v1/pty", 404),
    ("/v1/pty?host=", 404),
    ("/v1/pty?host=&host=h", 404),
    ("/v1/mux/binary?mux=tmux", 404),
    ("/gateway/v1/mux/binary?mux=tmux", 404),
    ("/v1/herdr/sidebar?mode=hidden&host=h", 404),
    ("/", 404),
    ("/hosts/", 404),
    ("/hosts/h", 404),
    ("/gateway/hosts/bad%20host/v1/version", 400),
    ("/hosts/-oProxyCommand=x/v1/version", 400),
])
def test_admission(bridge, path, status):
    got, _, body = bridge.request("GET", path)
    assert got == status, body
    if status == 404:
        assert body == b'{"error":"not found"}\n'


def test_admitted_pty_and_forward_routes_reach_their_handlers(bridge):
    for path in ("/v1/pty?host=h&host=", "/gateway/v1/hosts/forwards", "/v1/hosts/forward",
                 "/v1/hosts/unforward"):
        status, _, body = bridge.request("GET", path)
        assert status != 404 and status != 401, (path, body)


def test_slow_head_is_dropped_after_five_seconds(bridge):
    import time
    with socket.create_connection((bridge.host, bridge.port), timeout=10) as s:
        s.sendall(b"GET /hosts/h/x HTTP/1.1\r\n")
        start = time.monotonic()
        assert s.recv(100) == b""
        assert 4.0 < time.monotonic() - start < 7.0


def test_bad_json_text_is_escaped(bridge):
    status, _, body = bridge.request("GET", "/hosts/a%3Cb%3E/x")
    assert status == 400
    assert json.loads(body) == {"error": "invalid ssh host a<b>"}
    assert b"\\u003cb\\u003e" in body
