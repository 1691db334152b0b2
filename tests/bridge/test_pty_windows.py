"""A remote daemon that reports os "windows": hostile session names are
refused before anything reaches cmd.exe, the others stay inert."""

import json
import os
import urllib.parse

import pytest
import websocket

from zorvitest import wait_for
from zorvitest.bridge import TOKEN_HEADER


def pty_path(target, session, mux="tmux", pane=None):
    q = {"mux": mux, "host": target, "muxSession": session}
    if pane is not None:
        q["pane"] = pane
    return "/gateway/v1/pty?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)


@pytest.fixture
def windows_host(remote_host):
    h = remote_host()
    h.daemon.control(os="windows", mux={"herdr": "herdr.exe"})
    return h


@pytest.mark.parametrize("mux, pane", [("tmux", None), ("tmux", "%0"), ("herdr", "p1")],
                         ids=["terminal", "tmux-control", "herdr-control"])
@pytest.mark.parametrize("session, refused", [
    ("x>f", True), ("x<f", True), ("(x)", True), ("a^b", True), ("%HOME%", True), ("a!b", True),
    ('a"b', True), ("a&b", True), ("main", False), ("a'b", False),
])
def test_windows_remote_command_table(windows_host, start_bridge, session, refused, mux, pane):
    bridge = start_bridge()
    before = set(os.listdir(windows_host.home))
    path = pty_path(windows_host.target(), session, mux, pane)
    status, _, body = bridge.request("GET", path)
    if refused:
        assert status == 400, body
        assert json.loads(body)["error"] == "invalid muxSession"
    else:
        assert status == 426, body  # checks passed; a plain GET is no handshake
        ws = websocket.create_connection(bridge.ws_url(path), header=["%s: %s" % (TOKEN_HEADER, bridge.token)],
                                         timeout=20)
        ws.settimeout(5)
        try:
            while True:  # the fixture's shell has no cmd: the stream ends by itself
                op, _ = ws.recv_data(control_frame=True)
                if op == websocket.ABNF.OPCODE_CLOSE:
                    break
        except (websocket.WebSocketException, OSError):
            pass
        finally:
            ws.close()
    # A command smuggled after the session name would run as the remote
    # command ends: only then may the absence of its file be read.
    wait_for(lambda: not windows_host.session_commands(), what="the remote command to end")
    assert set(os.listdir(windows_host.home)) == before
