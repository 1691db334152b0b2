"""herdr control streams over real ssh to fixture hosts running the herdr stand-in."""

import base64
import json
import os
import tempfile
import time
import urllib.parse

import pytest
import websocket

from zorvitest import procs, wait_for
from zorvitest.bridge import TOKEN_HEADER

HERDR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "stand-ins", "herdr")


@pytest.fixture
def standin_dir():
    d = tempfile.mkdtemp(prefix="zh-", dir="/tmp")
    yield d
    for name in os.listdir(d):
        os.remove(os.path.join(d, name))
    os.rmdir(d)


@pytest.fixture
def host(remote_host, standin_dir):
    h = remote_host(env={"ZORVI_HERDR_STANDIN_DIR": standin_dir})
    h.daemon.script("/v1/mux/binary", status=200, json_body={"path": HERDR, "os": "linux"})
    h.standin_dir = standin_dir
    return h


@pytest.fixture
def bridge(start_bridge):
    return start_bridge()


def herdr_path(target, pane, **extra):
    q = {"mux": "herdr", "host": target, "pane": pane}
    q.update(extra)
    return "/gateway/v1/pty?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)


def script(host, pane, steps):
    with open(os.path.join(host.standin_dir, "control.json"), "w") as f:
        json.dump({"control": {pane: steps}}, f)


def log(host):
    try:
        with open(os.path.join(host.standin_dir, "log.jsonl")) as f:
            return [json.loads(line) for line in f]
    except FileNotFoundError:
        return []


class Herdr:
    def __init__(self, bridge, target, pane, **extra):
        self.ws = websocket.create_connection(bridge.ws_url(herdr_path(target, pane, **extra)),
                                              header=["%s: %s" % (TOKEN_HEADER, bridge.token)], timeout=20)
        self.data = b""
        self.close_frame = None

    def send(self, text):
        self.ws.send(text)

    def until(self, needle, timeout=15):
        end = time.monotonic() + timeout
        while needle not in self.data:
            if time.monotonic() > end:
                raise AssertionError("no %r in %r" % (needle, self.data[-500:]))
            self.ws.settimeout(0.5)
            try:
                op, data = self.ws.recv_data(control_frame=True)
            except websocket.WebSocketTimeoutException:
                continue
            if op == websocket.ABNF.OPCODE_BINARY:
                self.data += data
            elif op == websocket.ABNF.OPCODE_CLOSE:
                raise AssertionError("closed while waiting for %r: %r" % (needle, data))

    def closed(self, timeout=15):
        self.ws.settimeout(timeout)
        while True:
            op, data = self.ws.recv_data(control_frame=True)
            if op == websocket.ABNF.OPCODE_BINARY:
                self.data += data
            elif op == websocket.ABNF.OPCODE_CLOSE:
                return int.from_bytes(data[:2], "big"), data[2:]

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass


def test_argv_and_input_records_byte_for_byte(host, bridge):
    c = Herdr(bridge, host.target(), "w1:p.2_a-b", muxSession="main", cols=100, rows=40)
    try:
        c.until(b"herdr control w1:p.2_a-b 100x40\r\n")
        messages = [
            ({"type": "input", "data": "ls -la\r"}, '{"bytes":"bHMgLWxhDQ==","type":"terminal.input"}\n'),
            ({"type": "input", "data": "h\u00e9\u20ac"}, '{"bytes":"aMOp4oKs","type":"terminal.input"}\n'),
            ({"type": "input", "data": ""}, None),
            ({"type": "resize", "cols": 500, "rows": 200}, '{"cols":500,"rows":200,"type":"terminal.resize"}\n'),
            ({"type": "resize", "cols": 501, "rows": 24}, None),
            ({"type": "resize", "cols": "80", "rows": 24}, None),
            ({"type": "scroll", "direction": "up", "lines": 1000}, '{"direction":"up","lines":1000,"type":"terminal.scroll"}\n'),
            ({"type": "scroll", "direction": "down", "lines": 1}, '{"direction":"down","lines":1,"type":"terminal.scroll"}\n'),
            ({"type": "scroll", "direction": "up", "lines": 0}, None),
            ({"type": "scroll", "direction": "up", "lines": 1001}, None),
            ({"type": "scroll", "direction": "left", "lines": 3}, None),
            ({"type": "ack", "bytes": 10}, None),
            ({"type": "select", "pane": "x"}, None),
            ("not json", None),
            ({"type": "input", "data": "end"}, '{"bytes":"ZW5k","type":"terminal.input"}\n'),
        ]
        for msg, _ in messages:
            c.send(msg if isinstance(msg, str) else json.dumps(msg))
        c.until(b"end")
        assert b"ls -la\r" in c.data and "h\u00e9\u20ac".encode() in c.data
        records = log(host)
        argv = ["--session", "main", "terminal", "session", "control", "w1:p.2_a-b", "--takeover",
                "--cols", "100", "--rows", "40"]
        assert {tuple(r["argv"]) for r in records} == {tuple(argv)}
        assert [r["stdin"] for r in records if r.get("stdin")] == [line for _, line in messages if line]
    finally:
        c.close()


@pytest.mark.parametrize("cols,rows,want", [
    ("500", "200", ("500", "200")),
    ("0", "201", ("120", "32")),
    ("501", "0", ("120", "32")),
    ("x", "24.0", ("120", "32")),
    (None, None, ("120", "32")),
])
def test_size_from_the_query(host, bridge, cols, rows, want):
    extra = {k: v for k, v in (("cols", cols), ("rows", rows)) if v is not None}
    c = Herdr(bridge, host.target(), "p", **extra)
    try:
        c.until(("herdr control p %sx%s\r\n" % want).encode())
        argv = log(host)[0]["argv"]
        assert argv == ["terminal", "session", "control", "p", "--takeover", "--cols", want[0], "--rows", want[1]]
    finally:
        c.close()


def test_garbage_records_are_skipped_and_frames_keep_their_order(host, bridge):
    script(host, "p", [
        {"frame": "one;"},
        {"raw": "this is not json"},
        {"raw": '{"type":"terminal.frame","bytes":"!!!!"}'},
        {"frame": "two;"},
        {"frame_b64": "aGVsbG8gd2!"},  # "hello " decodes before the fault
        {"raw": ""},
        {"raw": '{"type":"terminal.title","title":"x"}'},
        {"frame": "three;"},
    ])
    c = Herdr(bridge, host.target(), "p")
    try:
        c.until(b"three;")
        assert c.data == b"herdr control p 120x32\r\none;two;hello three;"
        assert bridge.stderr_text().count("gateway pty: bad herdr control record") == 3
    finally:
        c.close()


def test_closed_reason_is_cut_to_valid_utf8(host, bridge):
    reason = "a" * 119 + "\u20ac" + "b" * 78  # 200 bytes, the euro sign spans bytes 120-122
    assert len(reason.encode()) == 200
    script(host, "p", [{"frame": "bye"}, {"closed": reason}])
    c = Herdr(bridge, host.target(), "p")
    code, text = c.closed()
    assert code == 1000
    assert text == b"a" * 119
    assert c.data.endswith(b"bye")


def test_stderr_becomes_the_reason_when_herdr_exits(host, bridge):
    script(host, "p", [{"stderr": "  herdr: pane p is gone \xff\n"}, {"exit": 3}])
    c = Herdr(bridge, host.target(), "p")
    code, text = c.closed()
    assert code == 1000
    assert text.decode() == "herdr: pane p is gone \u00ff"


def test_a_peer_that_ignores_end_of_input_is_killed(host, bridge):
    script(host, "p", [{"ignore_eof": True}])
    c = Herdr(bridge, host.target(), "p")
    c.until(b"herdr control p")
    children = [p.pid for p in procs.all_procs()
                if p.ppid == bridge.proc.pid and p.comm == "ssh" and "-T" in p.cmdline]
    assert children
    t0 = time.time()
    c.close()
    wait_for(lambda: any(r.get("event") == "gone" for r in log(host)), timeout=10, what="stand-in gone")
    events = {r["event"]: r["time"] for r in log(host) if r.get("event")}
    assert events["eof"] - t0 < 1.0
    assert 1.5 < events["gone"] - t0 <= 2.5
    wait_for(lambda: not any(procs.alive(pid) for pid in children), timeout=1, what="ssh child reaped")
    wait_for(lambda: "gateway pty: herdr pane released" in bridge.stderr_text(), what="release log")


def test_refusals(host, bridge):
    t = host.target()
    for pane in ("a/b", "50%", "a b", "x" * 129, "$(touch x)", "a'b", "a;b"):
        st, _, body = bridge.request("GET", herdr_path(t, pane))
        assert (st, json.loads(body)["error"]) == (400, "invalid pane"), pane
    st, _, body = bridge.request("GET", herdr_path("bad host!", "p"))
    assert (st, json.loads(body)["error"]) == (400, "invalid ssh host bad host!")
    st, _, body = bridge.request("GET", herdr_path(t, "p", muxSession="$(touch x)"))
    assert (st, json.loads(body)["error"]) == (400, "invalid muxSession")
    streams = [Herdr(bridge, t, "p%d" % i) for i in range(4)]
    try:
        for s in streams:
            s.until(b"herdr control")
        st, _, body = bridge.request("GET", herdr_path(t, "p5"))
        assert (st, json.loads(body)["error"]) == (429, "too many pty streams for this host")
    finally:
        for s in streams:
            s.close()
    # A quote in the session reaches herdr as one literal argument.
    c = Herdr(bridge, t, "q", muxSession="it's")
    try:
        c.until(b"herdr control q")
        assert log(host)[-1]["argv"][:2] == ["--session", "it's"]
    finally:
        c.close()
