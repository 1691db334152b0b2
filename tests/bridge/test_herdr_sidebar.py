"""herdr's sidebar on a remote host: POST /v1/pty asks the host's daemon."""

import json
import os
import time
import urllib.parse

import pytest
import websocket

from zorvitest.bridge import TOKEN_HEADER

HERDR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "stand-ins", "herdr")


def sidebar_path(target, hide="true", session=None, pane=None):
    q = [("mux", "herdr"), ("host", target), ("hideSidebar", hide)]
    if session is not None:
        q.append(("muxSession", session))
    if pane is not None:
        q.append(("pane", pane))
    return "/gateway/v1/pty?" + urllib.parse.urlencode(q)


def test_daemon_answers_become_exact_texts(host, bridge):
    t = host.target()
    cases = [
        (dict(status=204), 204, None),
        (dict(status=404, json_body={"error": "not found"}), 422,
         "zorvi-hook on %s is too old to change the Herdr sidebar; update it" % t),
        (dict(status=500, json_body={"error": "herdr exploded"}), 422, "herdr exploded"),
        (dict(status=500, json_body={"error": ""}), 422, "Herdr sidebar update on %s failed (500)" % t),
        (dict(status=500, body="plain trouble"), 422, "Herdr sidebar update on %s failed (500)" % t),
        (dict(status=503, body="x" * 10000), 422, "Herdr sidebar update on %s failed (503)" % t),
    ]
    for rule, status, error in cases:
        host.daemon.reset()
        host.daemon.script("/v1/herdr/sidebar", method="POST", **rule)
        got, _, body = bridge.request("POST", sidebar_path(t))
        assert got == status, (rule, body)
        if error is None:
            assert body == b""
        else:
            assert json.loads(body)["error"] == error, rule


def test_query_and_modes_reach_the_daemon(host, bridge):
    t = host.target()
    for hide, session, query in (("true", "a+b", "mode=hidden&muxSession=a%2Bb"),
                                 ("", None, "mode=compact"),
                                 ("1", "s", "mode=compact&muxSession=s")):
        host.daemon.clear_log()
        got, _, body = bridge.request("POST", sidebar_path(t, hide=hide, session=session))
        assert got == 204, body
        assert [r["raw_query"] for r in host.daemon.requests("/v1/herdr/sidebar")] == [query]
    # POST with a pane still only changes the sidebar.
    got, _, _ = bridge.request("POST", sidebar_path(t, pane="%1"))
    assert got == 204


def test_unknown_host_and_hanging_daemon(host, bridge):
    got, _, body = bridge.request("POST", sidebar_path("bad host!"))
    assert (got, json.loads(body)["error"]) == (422, "invalid ssh host bad host!")
    host.daemon.script("/v1/herdr/sidebar", method="POST", hang=True)
    t0 = time.monotonic()
    got, _, body = bridge.request("POST", sidebar_path(host.target()), timeout=40)
    took = time.monotonic() - t0
    assert got == 422
    assert "context deadline exceeded" in json.loads(body)["error"]
    assert 19 <= took <= 23


def test_get_opens_stream_even_when_sidebar_fails(host, bridge):
    host.daemon.script("/v1/mux/binary", status=200, json_body={"path": HERDR, "os": "linux"})
    host.daemon.script("/v1/herdr/sidebar", method="POST", status=500, json_body={"error": "nope"})
    ws = websocket.create_connection(bridge.ws_url(sidebar_path(host.target(), session="plain")),
                                     header=["%s: %s" % (TOKEN_HEADER, bridge.token)], timeout=20)
    try:
        got = b""
        while b"herdr stand-in session plain" not in got:
            op, data = ws.recv_data()
            got += data
    finally:
        ws.close()
    log = bridge.stderr_text()
    assert "gateway pty: herdr sidebar not applied" in log and "nope" in log
