"""tmux control streams over real ssh to fixture hosts running real tmux."""

import json
import os
import signal
import time
import urllib.parse

import pytest
import websocket

from zorvitest import procs, wait_for
from zorvitest.bridge import TOKEN_HEADER

ESC = b"\x1b"
PANE_CLOSED = b"\r\n\x1b[2mtmux: pane closed\x1b[0m\r\n"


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
        self.marks = 0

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

    def through_marker(self):
        """Has the shown pane print a fresh marker and reads up to it: whatever
        tmux sent on this stream before now has then arrived."""
        self.marks += 1
        word = "MARK-%d" % self.marks
        self.send(type="input", data="echo %s-$((40+2))\r" % word)
        self.until_data(("%s-42" % word).encode())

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


def control_children(bridge):
    return [p for p in procs.all_procs() if p.ppid == bridge.proc.pid and p.comm == "ssh" and "-T" in p.cmdline]


def pane_view(host, pane, *extra):
    """What a pane shows: capture-pane -p -e text and the cursor."""
    text = host.tmux("capture-pane", "-p", "-e", "-t", pane, *extra).stdout
    cursor = host.tmux("display", "-p", "-t", pane, "#{cursor_x},#{cursor_y},#{alternate_on}").stdout.strip()
    return text, cursor


def tmux_jobs(host, server):
    """Children of the tmux server that are not a pane's program."""
    panes = set(host.tmux("list-panes", "-a", "-F", "#{pane_pid}").stdout.split())
    return [p for p in procs.all_procs() if p.ppid == server and str(p.pid) not in panes]


def current_command(host, pane):
    return host.tmux("display", "-p", "-t", pane, "#{pane_current_command}").stdout.strip()


def replay(host, repaint, name, size=(80, 24)):
    """Writes a repaint into a fresh pane of the same size; returns the pane
    once the repaint has been written out whole."""
    path = os.path.join(host.dir, "repaint-%s.bin" % name)
    with open(path, "wb") as f:
        f.write(repaint)
    pane = new_session(host, name, "stty -echo -opost; cat %s; exec sleep 100000" % path, size)
    wait_for(lambda: current_command(host, pane) == "sleep", what="the repaint written out")
    return pane


def assert_same_view(host, dst, src, *extra):
    """The replayed pane shows what the source shows. tmux may still be reading
    the last of the replay from its pty, so equality is waited for; a wrong
    repaint never gets there and fails with both views."""
    try:
        wait_for(lambda: pane_view(host, dst, *extra) == pane_view(host, src, *extra), timeout=10,
                 what="the replay to match")
    except AssertionError:
        assert pane_view(host, dst, *extra) == pane_view(host, src, *extra)


def prompt_of(host, pane):
    """The shell prompt a fresh pane shows, once it shows one."""
    return wait_for(lambda: host.tmux("capture-pane", "-p", "-t", pane).stdout.strip(), what="a prompt")


def wait_for_prompt_after(host, pane, prompt, output):
    """Waits until `output` has been printed and the shell prompts again below it."""
    def settled():
        text = host.tmux("capture-pane", "-p", "-t", pane).stdout.rstrip()
        return output in text and text.endswith(prompt) and text.rindex(prompt) > text.rindex(output)
    wait_for(settled, what="%r and a new prompt" % output)


def first_repaint(c):
    c.until(lambda: c.repaints(), what="repaint")
    i = c.repaints()[0]
    assert c.messages[i - 1] == ("size", (80, 24)), c.messages[:i + 1]
    return c.messages[i][1]


COLOURED = ("printf '\\033[31mred\\nstill red\\n\\n\\033[1;44mbold on blue\\nmore\\033[0m plain\\n"
            "\\033[38;5;208morange\\033[48;2;10;20;30m truecolour\\nnext\\033[0m\\n'")


def test_repaint_reproduces_a_coloured_pane(host, bridge):
    src = new_session(host, "src")
    prompt = prompt_of(host, src)
    host.tmux("send-keys", "-t", src, COLOURED, "Enter")
    wait_for_prompt_after(host, src, prompt, "\nnext")
    c = Control(bridge, host.target(), src, cols=80, rows=24)
    try:
        repaint = first_repaint(c)
        # The size comes first and the repaint straight after it, nothing between.
        assert c.messages[:c.repaints()[0]] == [("size", (80, 24))]
        dst = replay(host, repaint, "dst")
        assert_same_view(host, dst, src)
    finally:
        c.close()


def test_repaint_reproduces_a_full_screen_program(host, bridge):
    src = new_session(host, "src")
    host.tmux("send-keys", "-t", src, COLOURED, "Enter")
    host.tmux("send-keys", "-t", src, "vim -u NONE -N -c 'syntax off' /etc/services", "Enter")
    wait_for(lambda: host.tmux("display", "-p", "-t", src, "#{alternate_on}").stdout.strip() == "1",
             what="alternate screen")
    # vim takes keys in order: once the echo shows, the moves are done.
    host.tmux("send-keys", "-t", src, "5j3l:echo 'MOVED'", "Enter")
    wait_for(lambda: "MOVED" in host.tmux("capture-pane", "-p", "-t", src).stdout, what="vim's echo")
    c = Control(bridge, host.target(), src, cols=80, rows=24)
    try:
        repaint = first_repaint(c)
        dst = replay(host, repaint, "dst")
        assert_same_view(host, dst, src)
        # The main screen kept aside matches too.
        assert_same_view(host, dst, src, "-a", "-q")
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
        wait_for(lambda: current_command(host, mine) == "cat", what="cat running")
        payload = "".join(chr(33 + (i * 7) % 94) for i in range(1300))
        c.send(type="input", data=payload)
        c.send(type="input", data="\r\x04")
        wait_for(lambda: os.path.exists(out) and os.path.getsize(out) == 1301, what="typed file")
        with open(out) as f:
            assert f.read() == payload + "\n"
        # The sibling's line has reached tmux; a marker printed after it shows
        # the stream has passed the point where that line would be.
        wait_for(lambda: "SIBLING-42" in host.tmux("capture-pane", "-p", "-t", sibling).stdout, what="sibling output")
        c.through_marker()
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
        c.through_marker()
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
        # Each marker follows the layout change in tmux's stream, so the
        # bridge has judged the zoom by the time the marker arrives.
        host.tmux("resize-pane", "-Z", "-t", sibling)
        c.through_marker()
        host.tmux("resize-pane", "-Z", "-t", sibling)
        c.through_marker()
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
    # Any job tmux might have started for the names above has ended once the
    # server's only children are its panes' programs.
    server = int(host.tmux("display", "-p", "#{pid}").stdout)
    wait_for(lambda: tmux_jobs(host, server) == [], what="no tmux jobs running")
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


def control_clients(host):
    out = host.tmux("list-clients", "-F", "#{client_control_mode}", check=False).stdout.split()
    return [c for c in out if c == "1"]


def test_sigterm_leaves_no_control_client_on_a_flooding_pane(host, start_bridge):
    pane = new_session(host, "flood", "while :; do seq 1 200000; done")
    bridge = start_bridge()
    streams = [Control(bridge, host.target(), pane, cols=80, rows=24) for _ in range(2)]
    try:
        for c in streams:
            c.until(lambda: len(c.data()) > 200000, what="flooding output")
        assert len(control_clients(host)) == 2
        bridge.proc.send_signal(signal.SIGTERM)
        assert bridge.proc.wait(timeout=8) == 0
        wait_for(lambda: not control_clients(host), timeout=5, what="the control clients to detach")
    finally:
        for c in streams:
            c.close()


def test_quick_drop_and_reopen_never_finds_the_pool_full(remote_host, start_bridge):
    """The remote end of each stream takes a while to leave (as a busy host's
    does); the client's slot is free as soon as it has gone."""
    import socket
    import struct
    import tempfile
    d = tempfile.mkdtemp(prefix="zs-", dir="/tmp")
    slow = os.path.join(d, "slow-tmux")
    with open(slow, "w") as f:
        f.write("#!/bin/sh\ntmux \"$@\"\nexec sleep 5\n")
    os.chmod(slow, 0o755)
    host = remote_host()
    host.daemon.script("/v1/mux/binary", status=200, json_body={"path": slow, "os": "linux"})
    pane = new_session(host, "s1")
    bridge = start_bridge()
    statuses = []
    try:
        for _ in range(50):
            try:
                c = Control(bridge, host.target(), pane, cols=80, rows=24)
            except websocket.WebSocketBadStatusException as e:
                statuses.append(e.status_code)
                continue
            statuses.append(101)
            c.until(lambda: c.repaints(), what="repaint")
            c.ws.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            c.ws.sock.close()
        assert statuses == [101] * 50, statuses
    finally:
        bridge.stop()
        os.remove(slow)
        os.rmdir(d)
