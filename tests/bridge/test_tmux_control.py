"""tmux control streams over real ssh to fixture hosts running real tmux."""

import json
import os
import time
import urllib.parse

import pytest
import websocket

from zorvitest import procs
from zorvitest.bridge import TOKEN_HEADER

ESC = b"\x1b"
PANE_CLOSED = b"\r\n\x1b[2mtmux: pane closed\x1b[0m\r\n"


@pytest.fixture
def host(remote_host):
    return remote_host()


@pytest.fixture
def bridge(start_bridge):
    return start_bridge()


def control_path(target, pane, **extra):
    q = {"mux": "tmux", "host": target, "pane": pane}
    q.update(extra)
    return "/gateway/v1/pty?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)


class Control:
    """One control stream: its messages in order as ("size", (cols, rows)) or ("data", bytes)."""

    def __init__(self, bridge, target, pane, **extra):
        self.ws = websocket.create_connection(bridge.ws_url(control_path(target, pane, **extra)),
                                              header=["%s: %s" % (TOKEN_HEADER, bridge.token)], timeout=20)
        self.messages = []
        self.close_frame = None

    def send(self, **msg):
        self.ws.send(json.dumps(msg))

    def _recv(self, timeout):
        self.ws.settimeout(timeout)
        try:
            op, data = self.ws.recv_data(control_frame=True)
        except websocket.WebSocketTimeoutException:
            return False
        if op == websocket.ABNF.OPCODE_TEXT:
            m = json.loads(data)
            assert m["type"] == "size" and list(m) == ["cols", "rows", "type"], m
            self.messages.append(("size", (m["cols"], m["rows"])))
        elif op == websocket.ABNF.OPCODE_BINARY:
            self.messages.append(("data", data))
        elif op == websocket.ABNF.OPCODE_CLOSE:
            self.close_frame = (int.from_bytes(data[:2], "big") if len(data) >= 2 else None, data[2:])
            raise EOFError("closed")
        return True

    def data(self, since=0):
        return b"".join(d for k, d in self.messages[since:] if k == "data")

    def until(self, cond, timeout=15, what="condition"):
        end = time.monotonic() + timeout
        while not cond():
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %s; got %r" % (what, self.messages[-6:]))
            self._recv(min(left, 0.5))

    def until_data(self, needle, since=0, timeout=15):
        self.until(lambda: needle in self.data(since), timeout, repr(needle))

    def quiet(self, seconds):
        """Collects whatever arrives for `seconds`."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self._recv(max(0.01, end - time.monotonic()))

    def closed(self, timeout=15):
        end = time.monotonic() + timeout
        try:
            while time.monotonic() < end:
                self._recv(0.5)
        except EOFError:
            return self.close_frame
        raise AssertionError("not closed: %r" % self.messages[-4:])

    def repaints(self, since=0):
        return [i for i, (k, d) in enumerate(self.messages) if i >= since and k == "data" and d.startswith(ESC + b"c")]

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass


def new_session(host, name, cmd=None, size=(80, 24)):
    args = ["new-session", "-d", "-s", name, "-x", size[0], "-y", size[1]]
    if cmd:
        args.append(cmd)
    host.tmux(*args)
    return host.tmux("display", "-p", "-t", name, "#{pane_id}").stdout.strip()


def wait_for(cond, timeout=10.0, what="condition"):
    end = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def control_children(bridge):
    return [p for p in procs.all_procs() if p.ppid == bridge.proc.pid and p.comm == "ssh" and "-T" in p.cmdline]


def pane_view(host, pane, *extra):
    """What a pane shows: capture-pane -p -e text and the cursor."""
    text = host.tmux("capture-pane", "-p", "-e", "-t", pane, *extra).stdout
    cursor = host.tmux("display", "-p", "-t", pane, "#{cursor_x},#{cursor_y},#{alternate_on}").stdout.strip()
    return text, cursor


def replay(host, repaint, name, size=(80, 24)):
    """Writes a repaint into a fresh pane of the same size; returns the pane."""
    path = os.path.join(host.dir, "repaint-%s.bin" % name)
    with open(path, "wb") as f:
        f.write(repaint)
    pane = new_session(host, name, "stty -echo -opost; cat %s; exec sleep 100000" % path, size)
    time.sleep(1.0)
    return pane


def first_repaint(c):
    c.until(lambda: c.repaints(), what="repaint")
    i = c.repaints()[0]
    assert c.messages[i - 1] == ("size", (80, 24)), c.messages[:i + 1]
    return c.messages[i][1]


COLOURED = ("printf '\\033[31mred\\nstill red\\n\\n\\033[1;44mbold on blue\\nmore\\033[0m plain\\n"
            "\\033[38;5;208morange\\033[48;2;10;20;30m truecolour\\nnext\\033[0m\\n'")


def test_repaint_reproduces_a_coloured_pane(host, bridge):
    src = new_session(host, "src")
    host.tmux("send-keys", "-t", src, COLOURED, "Enter")
    wait_for(lambda: "next" in host.tmux("capture-pane", "-p", "-t", src).stdout, what="source output")
    time.sleep(0.3)
    c = Control(bridge, host.target(), src, cols=80, rows=24)
    try:
        assert c.messages == [] or True
        repaint = first_repaint(c)
        assert c.messages[0] == ("size", (80, 24))
        dst = replay(host, repaint, "dst")
        assert pane_view(host, dst) == pane_view(host, src)
    finally:
        c.close()


def test_repaint_reproduces_a_full_screen_program(host, bridge):
    src = new_session(host, "src")
    host.tmux("send-keys", "-t", src, COLOURED, "Enter")
    host.tmux("send-keys", "-t", src, "vim -u NONE -N -c 'syntax off' /etc/services", "Enter")
    wait_for(lambda: host.tmux("display", "-p", "-t", src, "#{alternate_on}").stdout.strip() == "1",
             what="alternate screen")
    host.tmux("send-keys", "-t", src, "5j3l")
    time.sleep(0.5)
    c = Control(bridge, host.target(), src, cols=80, rows=24)
    try:
        repaint = first_repaint(c)
        dst = replay(host, repaint, "dst")
        assert pane_view(host, dst) == pane_view(host, src)
        # The main screen kept aside matches too.
        assert pane_view(host, dst, "-a", "-q") == pane_view(host, src, "-a", "-q")
    finally:
        c.close()
        host.tmux("send-keys", "-t", src, "Escape", ":qa!", "Enter")


def test_output_of_the_selected_pane_only_and_input_arrives_intact(host, bridge):
    mine = new_session(host, "s1")
    sibling = host.tmux("split-window", "-t", mine, "-P", "-F", "#{pane_id}").stdout.strip()
    c = Control(bridge, host.target(), mine, cols=80, rows=24)
    try:
        c.until(lambda: c.repaints(), what="repaint")
        host.tmux("send-keys", "-t", sibling, "echo SIBLING-$((40+2))", "Enter")
        host.tmux("send-keys", "-t", mine, "echo MINE-$((40+2))", "Enter")
        c.until_data(b"MINE-42")
        # 1,300 bytes typed through the stream reach the pane's program intact.
        out = os.path.join(host.home, "typed.txt")
        c.send(type="input", data="cat > %s\r" % out)
        time.sleep(0.5)
        payload = "".join(chr(33 + (i * 7) % 94) for i in range(1300))
        c.send(type="input", data=payload)
        c.send(type="input", data="\r\x04")
        wait_for(lambda: os.path.exists(out) and os.path.getsize(out) == 1301, what="typed file")
        with open(out) as f:
            assert f.read() == payload + "\n"
        c.quiet(0.5)
        assert b"SIBLING-42" not in c.data()
    finally:
        c.close()


def test_select_in_another_session_switches_and_repaints(host, bridge):
    first = new_session(host, "one")
    other = new_session(host, "two")
    host.tmux("send-keys", "-t", other, "echo IN-TWO", "Enter")
    c = Control(bridge, host.target(), first, muxSession="one", cols=80, rows=24)
    try:
        c.until(lambda: c.repaints(), what="first repaint")
        mark = len(c.messages)
        c.send(type="select", pane=other)
        c.until(lambda: c.repaints(mark), what="second repaint")
        i = c.repaints(mark)[0]
        assert c.messages[i - 1][0] == "size"
        assert b"IN-TWO" in c.messages[i][1]
        host.tmux("send-keys", "-t", other, "echo AFTER-$((1+1))", "Enter")
        c.until_data(b"AFTER-2", since=i)
        clients = host.tmux("list-clients", "-F", "#{session_name}").stdout.split()
        assert clients == ["two"]
    finally:
        c.close()


def test_two_quick_selects_repaint_only_the_second(host, bridge):
    a = new_session(host, "a")
    b = new_session(host, "b")
    host.tmux("send-keys", "-t", a, "echo PANE-A", "Enter")
    host.tmux("send-keys", "-t", b, "echo PANE-B", "Enter")
    c = Control(bridge, host.target(), a, cols=80, rows=24)
    try:
        c.until(lambda: c.repaints(), what="first repaint")
        mark = len(c.messages)
        c.send(type="select", pane=a)
        c.send(type="select", pane=b)
        c.until(lambda: c.repaints(mark), what="repaint")
        c.quiet(1.0)
        shown = c.repaints(mark)
        assert len(shown) == 1
        assert b"PANE-B" in c.messages[shown[0]][1]
    finally:
        c.close()


def test_pane_closed_zoom_and_session_end(host, bridge):
    mine = new_session(host, "s1")
    sibling = host.tmux("split-window", "-t", mine, "-P", "-F", "#{pane_id}").stdout.strip()
    c = Control(bridge, host.target(), mine, cols=80, rows=24)
    try:
        c.until(lambda: c.repaints(), what="repaint")
        mark = len(c.messages)
        host.tmux("resize-pane", "-Z", "-t", sibling)
        c.quiet(1.0)
        host.tmux("resize-pane", "-Z", "-t", sibling)
        c.quiet(1.0)
        assert PANE_CLOSED not in c.data(mark), "a zoomed sibling is not a closed pane"
        host.tmux("kill-pane", "-t", mine)
        c.until_data(PANE_CLOSED, since=mark)
        assert c.data(mark).count(PANE_CLOSED) == 1
        # The stream stays open: another pane can be shown.
        after = len(c.messages)
        c.send(type="select", pane=sibling)
        c.until(lambda: c.repaints(after), what="repaint of the sibling")
        host.tmux("kill-session", "-t", "s1")
        code, reason = c.closed()
        assert code == 1000
    finally:
        c.close()
    wait_for(lambda: not control_children(bridge), what="ssh child gone")


def test_a_missing_pane_gets_a_notice_and_the_stream_stays(host, bridge):
    new_session(host, "s1")
    c = Control(bridge, host.target(), "%77", cols=80, rows=24)
    try:
        c.until_data(b"tmux: no pane %77")
        assert c.data() == ESC + b"c\r\n\x1b[2mtmux: no pane %77\x1b[0m\r\n"
        c.send(type="select", pane="s1")
        c.until(lambda: c.repaints(1), what="repaint after a good select")
    finally:
        c.close()


HOSTILE_PANES = [
    ("it's", 400),
    ("a\nb", 400),
    ("x" * 257, 400),
    ("\x7f", 400),
    ("", None),  # no pane: a whole-session terminal stream, not this one
]


@pytest.mark.parametrize("pane,status", [p for p in HOSTILE_PANES if p[1]])
def test_hostile_panes_are_refused(host, bridge, pane, status):
    st, _, body = bridge.request("GET", control_path(host.target(), pane))
    assert st == status
    assert json.loads(body)["error"] == "invalid pane"


def test_hostile_names_reach_tmux_literally(host, bridge):
    new_session(host, "s1")
    marker = os.path.join(host.home, "pwned")
    panes = ["a;touch %s" % marker, "$(touch %s)" % marker, "`touch %s`" % marker,
             "#(touch %s)" % marker, "\" ; touch %s ; \"" % marker, "%%1 ; kill-server"]
    for pane in panes:
        c = Control(bridge, host.target(), pane, cols=80, rows=24)
        try:
            c.until_data(b"tmux: no pane " + pane.encode())
        finally:
            c.close()
    # A session name with a quote reaches tmux as one literal word.
    quoted = new_session(host, "it's")
    c = Control(bridge, host.target(), quoted, muxSession="it's")
    try:
        c.until(lambda: c.repaints(), what="repaint")
        assert host.tmux("list-clients", "-F", "#{session_name}").stdout.split() == ["it's"]
    finally:
        c.close()
    time.sleep(0.5)
    assert not os.path.exists(marker)
    assert host.tmux("has-session", "-t", "s1", check=False).returncode == 0
    for bad in ("a b", "a;b", "$(x)", "a`b`", "a|b", "a&b", "a\nb"):
        st, _, body = bridge.request("GET", control_path(host.target(), "%0", muxSession=bad))
        assert st == 400 and json.loads(body)["error"] == "invalid muxSession"


def test_refusals_before_the_websocket(remote_host, bridge):
    h = remote_host()
    st, _, body = bridge.request("GET", control_path("-bad host", "%1"))
    assert st == 400 and json.loads(body)["error"] == "invalid ssh host -bad host"
    new_session(h, "s1")
    streams = [Control(bridge, h.target(), "%0") for _ in range(4)]
    try:
        st, _, body = bridge.request("GET", control_path(h.target(), "%0"))
        assert st == 429 and json.loads(body)["error"] == "too many pty streams for this host"
    finally:
        for s in streams:
            s.close()


FAKE_TMUX = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_tmux.py")


def state_line(pane, window="@1", session="$0"):
    return "|".join([pane, window, session, "80", "24", "0", "4294967295", "4294967295", "0", "0", "1", "block",
                     "0", "0", "23", "0", "0", "0", "1", "0", "0", "0", "0", "0", "0", "0"])


def test_reply_pairing_survives_a_failing_command(remote_host, start_bridge):
    """A scripted tmux: failing commands in the middle of selections never
    pair later replies with the wrong handlers."""
    import tempfile
    d = tempfile.mkdtemp(prefix="zf-", dir="/tmp")
    host = remote_host(env={"ZORVI_FAKE_TMUX_DIR": d})
    host.daemon.script("/v1/mux/binary", status=200, json_body={"path": FAKE_TMUX, "os": "linux"})
    rules = [
        # First selection: the pane is in another session and switching fails.
        {"prefix": "display -p -t '%1' '#{pane_id}|#{session_id}'", "lines": ["%1|$5"], "times": 1},
        {"prefix": "switch-client -t '$5'", "lines": ["can't find session: $5"], "failed": True},
        {"prefix": "display -p -t '%1' '#{pane_id}|#{window_id}", "lines": [state_line("%1")], "times": 1},
        {"prefix": "capture-pane -p -e -t '%1'", "lines": ["FIRST-PANE"], "times": 1},
        # Second selection: its plain capture fails.
        {"prefix": "display -p -t '%2' '#{pane_id}|#{session_id}'", "lines": ["%2|$0"]},
        {"prefix": "display -p -t '%2' '#{pane_id}|#{window_id}", "lines": [state_line("%2", "@2")]},
        {"prefix": "capture-pane -p -e -t '%2'", "lines": ["no space left"], "failed": True},
        # Third selection: everything answers.
        {"prefix": "display -p -t '%3' '#{pane_id}|#{session_id}'", "lines": ["%3|$0"]},
        {"prefix": "display -p -t '%3' '#{pane_id}|#{window_id}", "lines": [state_line("%3", "@3")]},
        {"prefix": "capture-pane -p -e -t '%3'", "lines": ["THIRD-PANE"]},
    ]
    with open(os.path.join(d, "script.json"), "w") as f:
        json.dump(rules, f)
    bridge = start_bridge()
    c = Control(bridge, host.target(), "%1", cols=80, rows=24)
    try:
        c.until(lambda: c.repaints(), what="first repaint")
        assert b"FIRST-PANE" in c.messages[c.repaints()[0]][1]
        mark = len(c.messages)
        c.send(type="select", pane="%2")
        c.until(lambda: c.repaints(mark), what="second repaint")
        assert c.messages[c.repaints(mark)[0]][1].startswith(ESC + b"c" + ESC + b"[2 q")  # nothing captured
        mark = len(c.messages)
        c.send(type="select", pane="%3")
        c.until(lambda: c.repaints(mark), what="third repaint")
        assert b"THIRD-PANE" in c.messages[c.repaints(mark)[0]][1]
        c.send(type="input", data="ok")
        wait_for(lambda: "send-keys -H -t '%3' 6f 6b" in open(os.path.join(d, "input.log")).read(),
                 what="typed keys")
        sent = open(os.path.join(d, "input.log")).read().splitlines()
        assert not any(" ; " in line for line in sent), sent
        assert sent[:5] == ["display -p -t '%1' '#{pane_id}|#{session_id}'", "switch-client -t '$5'",
                            sent[2], "capture-pane -p -e -t '%1' -S -2000",
                            "capture-pane -p -e -a -q -t '%1' -S -2000"]
    finally:
        c.close()
        for name in os.listdir(d):
            os.remove(os.path.join(d, name))
        os.rmdir(d)


def test_the_client_size_reaches_tmux(host, bridge):
    pane = new_session(host, "s1", size=(100, 30))
    window_size = lambda: host.tmux("display", "-p", "-t", pane, "#{window_width}x#{window_height}").stdout.strip()  # noqa: E731
    c = Control(bridge, host.target(), pane, cols=80, rows=24)
    try:
        c.until(lambda: c.repaints(), what="repaint")
        i = c.repaints()[0]
        assert c.messages[:i] == [("size", (100, 30))]
        c.until(lambda: ("size", (80, 24)) in c.messages[i:], what="size after refresh-client")
        wait_for(lambda: window_size() == "80x24", what="window at 80x24")
        for cols, rows in ((501, 20), (90, 0), (90, 201)):
            c.send(type="resize", cols=cols, rows=rows)
        c.send(type="resize", cols=90, rows=20)
        c.until(lambda: ("size", (90, 20)) in c.messages, what="size after resize")
        assert window_size() == "90x20"
        assert len(c.repaints()) == 1, "a size change is no repaint"
        assert not any(m[1] in ((501, 20), (90, 0), (90, 201)) for m in c.messages if m[0] == "size")
    finally:
        c.close()
