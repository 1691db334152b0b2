"""Terminal streams over real ssh to fixture hosts running real tmux."""

import json
import os
import time
import urllib.parse

import pytest
import websocket

from zorvitest import procs, wait_for
from zorvitest.bridge import TOKEN_HEADER


def pty_path(host_target, session="main", mux="tmux", **extra):
    q = {"mux": mux, "host": host_target}
    if session is not None:
        q["muxSession"] = session
    q.update(extra)
    return "/gateway/v1/pty?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)


def open_pty(bridge, path, timeout=20):
    ws = websocket.create_connection(bridge.ws_url(path), header=["%s: %s" % (TOKEN_HEADER, bridge.token)],
                                     timeout=timeout)
    return ws


def read_until(ws, needle, timeout=15):
    """Collects binary output until `needle` shows up; returns all of it."""
    got = b""
    end = time.monotonic() + timeout
    ws.settimeout(0.5)
    while needle not in got:
        if time.monotonic() > end:
            raise AssertionError("no %r in output: %r" % (needle, got[-2000:]))
        try:
            op, data = ws.recv_data()
        except websocket.WebSocketTimeoutException:
            continue
        if op == websocket.ABNF.OPCODE_BINARY:
            got += data
        elif op == websocket.ABNF.OPCODE_CLOSE:
            raise AssertionError("closed while waiting for %r: %r" % (needle, got[-2000:]))
    return got


def send(ws, **msg):
    ws.send(json.dumps(msg))


def tmux_clients(host, session="main"):
    r = host.tmux("list-clients", "-t", session, "-F", "#{client_width}x#{client_height}", check=False)
    return [l for l in r.stdout.splitlines() if l]


def bridge_children(bridge):
    return [p for p in procs.all_procs() if p.ppid == bridge.proc.pid]


def test_typed_input_comes_back_and_resize_reaches_tmux(host, bridge):
    host.tmux("new-session", "-d", "-s", "main", "-x", "80", "-y", "24")
    ws = open_pty(bridge, pty_path(host.target()))
    try:
        send(ws, type="input", data="echo hi-$((6*7))\r")
        read_until(ws, b"hi-42")
        wait_for(lambda: tmux_clients(host) == ["120x32"], what="client at 120x32")
        send(ws, type="resize", cols=500, rows=200)
        wait_for(lambda: tmux_clients(host) == ["500x200"], what="resize to 500x200")
        for cols, rows in ((0, 24), (501, 24), (80, 201), (80, 0), ("80", 24), (80.5, 24)):
            send(ws, type="resize", cols=cols, rows=rows)
        send(ws, type="resize", cols=90, rows=30)  # a marker after the refused ones
        wait_for(lambda: tmux_clients(host) == ["90x30"], what="resize to 90x30")
        send(ws, type="scroll", direction="up", lines=3)  # ignored, stream stays up
        send(ws, type="input", data="echo still-$((1+1))\r")
        read_until(ws, b"still-2")
    finally:
        ws.close()


def test_closing_the_websocket_kills_ssh_and_detaches(host, bridge):
    host.tmux("new-session", "-d", "-s", "main")
    ws = open_pty(bridge, pty_path(host.target()))
    send(ws, type="input", data="echo up\r")
    read_until(ws, b"up")
    children = [p.pid for p in bridge_children(bridge) if p.comm == "ssh" and "-t" in p.cmdline]
    assert children, "no ssh child of the bridge"
    ws.close()
    t0 = time.monotonic()
    wait_for(lambda: not any(procs.alive(pid) for pid in children), timeout=1.0, what="ssh child gone")
    assert time.monotonic() - t0 <= 1.0
    wait_for(lambda: tmux_clients(host) == [], timeout=5.0, what="tmux client detached")
    assert "gateway pty: client attached" in bridge.stderr_text()
    wait_for(lambda: "gateway pty: client detached" in bridge.stderr_text(), what="detach log")


def test_child_exit_flushes_output_and_closes_normally(host, bridge):
    host.tmux("new-session", "-d", "-s", "main")
    ws = open_pty(bridge, pty_path(host.target()))
    send(ws, type="input", data="printf 'last-%s\\n' words; tmux kill-server\r")
    got = read_until(ws, b"last-words")
    ws.settimeout(10)
    while True:
        op, data = ws.recv_data(control_frame=True)
        if op == websocket.ABNF.OPCODE_CLOSE:
            assert int.from_bytes(data[:2], "big") == 1000
            break
    assert b"last-words" in got


def test_pool_limits_per_host_and_slot_freed(remote_host, bridge):
    a, b = remote_host(), remote_host()
    for h in (a, b):
        h.tmux("new-session", "-d", "-s", "main")
    open_ws = [open_pty(bridge, pty_path(a.target())) for _ in range(4)]
    try:
        status, _, body = bridge.request("GET", pty_path(a.target()))
        assert status == 429
        assert json.loads(body)["error"] == "too many pty streams for this host"
        other = open_pty(bridge, pty_path(b.target()))  # another host still opens
        other.close()
        open_ws.pop().close()
        def reopened():
            try:
                open_ws.append(open_pty(bridge, pty_path(a.target())))
                return True
            except websocket.WebSocketBadStatusException:
                return False
        wait_for(reopened, what="slot freed")
    finally:
        for w in open_ws:
            w.close()
    bridge.stop()
    for h in (a, b):  # every stream's ssh and its remote session are gone
        h.assert_no_strays(kinds=("ssh", "sshd"))


def test_thirty_seventh_stream_is_refused(remote_host, bridge):
    hosts = [remote_host() for _ in range(10)]
    for h in hosts:
        h.tmux("new-session", "-d", "-s", "main")
    opened = []
    try:
        for i in range(36):
            opened.append(open_pty(bridge, pty_path(hosts[i // 4].target())))
        status, _, body = bridge.request("GET", pty_path(hosts[9].target()))
        assert status == 429, body
    finally:
        for w in opened:
            w.close()


def test_oversized_client_message_closes_with_1009(host, bridge):
    host.tmux("new-session", "-d", "-s", "main")
    ws = open_pty(bridge, pty_path(host.target()))
    try:
        ws.send(json.dumps({"type": "input", "data": "x" * 70000}))
    except (BrokenPipeError, ConnectionResetError):
        pass  # the bridge may close before the whole message is out
    ws.settimeout(10)
    while True:
        frame = ws.recv_frame()  # raw, so no close reply is attempted on the dead socket
        if frame.opcode == websocket.ABNF.OPCODE_CLOSE:
            assert int.from_bytes(frame.data[:2], "big") == 1009
            break


@pytest.mark.parametrize("name", ["x>f", "a'b", "$(id)", "`id`", "a\nb", "a b", "x;touch f", "a|b", "(x)<y"])
def test_hostile_session_names(host, bridge, name):
    host.run(["tmux", "new-session", "-d", "-s", name], check=False)
    before = set(os.listdir(host.home))
    status, _, body = bridge.request("GET", pty_path(host.target(), session=name))
    if status == 400:
        assert json.loads(body)["error"] == "invalid muxSession"
        assert any(c in name for c in " \t\n;|&$`")
        return
    assert status == 426, body  # a plain GET is no handshake
    ws = open_pty(bridge, pty_path(host.target(), session=name))
    try:
        send(ws, type="input", data="tmux display-message -p 'sess<#{session_name}>end'\r")
        read_until(ws, ("sess<" + name + ">end").encode())
    finally:
        ws.close()
    # A command smuggled after the session name would run as the remote
    # command ends: only then may the absence of its file be read.
    wait_for(lambda: not host.session_commands(), what="the remote command to end")
    assert set(os.listdir(host.home)) == before


def test_request_checks(host, bridge):
    t = host.target()
    cases = [
        ("PUT", pty_path(t), 405, None),
        ("POST", pty_path(t, mux="tmux", hideSidebar="true"), 400, "expected herdr and hideSidebar"),
        ("POST", pty_path(t, mux="herdr"), 400, "expected herdr and hideSidebar"),
        ("GET", pty_path(t, session="a b"), 400, "invalid muxSession"),
        ("GET", pty_path(t, mux="tmux:"), 422, "unknown tmux server "),
        ("GET", pty_path(t, mux="tmux:.."), 422, "unknown tmux server .."),
        ("GET", pty_path(t, mux="tmux:/tmp/../x"), 422, "unknown tmux server /tmp/../x"),
        ("GET", pty_path(t, mux="screen"), 400, "mux must be herdr or tmux"),
        ("GET", pty_path(t, mux=""), 400, "mux must be herdr or tmux"),
        ("GET", pty_path("bad host!"), 400, "invalid ssh host bad host!"),
        ("GET", pty_path(t), 426, None),
    ]
    for method, path, status, error in cases:
        got, _, body = bridge.request(method, path)
        assert got == status, (method, path, body)
        if status == 405:
            assert body == b""
        if error is not None:
            assert json.loads(body)["error"] == error, (path, body)


def test_named_tmux_server(host, bridge):
    host.tmux("-L", "work", "new-session", "-d", "-s", "w1")
    ws = open_pty(bridge, pty_path(host.target(), session="w1", mux="tmux:work"))
    try:
        send(ws, type="input", data="tmux display-message -p 'sock=#{socket_path}'\r")
        got = read_until(ws, b"/work")
        assert b"sock=" in got
    finally:
        ws.close()


def test_child_start_failure_closes_with_1011(ssh_lab, host):
    from zorvitest import bridge as bridge_mod
    env = dict(ssh_lab.env, PATH="/nonexistent")  # no ssh to start
    b = bridge_mod.start_bridge(env, ssh_lab.root)
    try:
        ws = open_pty(b, pty_path(host.target()))
        ws.settimeout(10)
        frame = ws.recv_frame()
        assert frame.opcode == websocket.ABNF.OPCODE_CLOSE
        assert int.from_bytes(frame.data[:2], "big") == 1011
        assert frame.data[2:] == b"pty start failed"
    finally:
        b.stop()
