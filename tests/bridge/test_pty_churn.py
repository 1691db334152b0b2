"""Terminal streams dropped abruptly while output floods leave nothing behind."""

import os
import socket
import struct
import threading
import time
import urllib.parse

from zorvitest import procs
from zorvitest.bridge import TOKEN_HEADER

STREAMS = 400
WORKERS = 4


def pty_path(target, session="flood"):
    q = {"mux": "tmux", "host": target, "muxSession": session}
    return "/gateway/v1/pty?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)


def open_raw(bridge, path, timeout=20):
    """A WebSocket opened by hand: (socket, status, bytes after the head)."""
    s = socket.create_connection((bridge.host, bridge.port), timeout=timeout)
    s.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               "%s: %s\r\n\r\n" % (path, bridge.address, TOKEN_HEADER, bridge.token)).encode())
    got = b""
    while b"\r\n\r\n" not in got:
        chunk = s.recv(65536)
        if not chunk:
            break
        got += chunk
    head, _, rest = got.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/1.1 ") else 0
    return s, status, rest


def client_frame(payload):
    """One masked text frame (mask of zeros: the payload goes as it is)."""
    return b"\x81\xff" + struct.pack(">Q", len(payload)) + b"\0\0\0\0" + payload


def drop(s, reset):
    """Gone without a close frame: a reset, or a plain FIN."""
    if reset:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


def ptys_held(pid):
    n = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) in ("/dev/ptmx", "/dev/pts/ptmx"):
                n += 1
        except OSError:
            pass
    return n


def stream_children(bridge):
    return [p for p in procs.all_procs() if p.ppid == bridge.proc.pid and p.comm == "ssh" and "-t" in p.cmdline]


def test_four_hundred_dropped_streams_leave_no_ssh_or_pty(remote_host, start_bridge):
    host = remote_host()
    host.tmux("new-session", "-d", "-s", "flood", "while :; do seq 1 200000; done")
    bridge = start_bridge()
    path = pty_path(host.target())
    counter = iter(range(STREAMS))
    lock = threading.Lock()
    failures = []

    def worker():
        while True:
            with lock:
                i = next(counter, None)
            if i is None:
                return
            deadline = time.monotonic() + 30
            while True:
                s, status, rest = open_raw(bridge, path)
                if status == 101:
                    break
                s.close()
                if status != 429 or time.monotonic() > deadline:
                    failures.append((i, status))
                    return
                time.sleep(0.02)  # a dropped stream's slot frees once its handler notices
            # Four kinds of vanishing client: one that never reads (the
            # bridge's queue fills), two that read a while, one typing.
            try:
                s.settimeout(5)
                kind = i % 4
                if kind == 0:
                    time.sleep(0.05)
                elif kind == 3:
                    s.sendall(client_frame(b'{"type":"input","data":"' + b"x" * 60000 + b'"}') * 4)
                while kind in (1, 2) and len(rest) < 8192 * kind:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    rest += chunk
            except OSError:
                pass
            drop(s, reset=i % 2 == 0)

    threads = [threading.Thread(target=worker) for _ in range(WORKERS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(600)
    assert not failures, failures[:5]

    end = time.monotonic() + 15
    while (stream_children(bridge) or ptys_held(bridge.proc.pid)) and time.monotonic() < end:
        time.sleep(0.1)
    assert not stream_children(bridge), stream_children(bridge)
    assert ptys_held(bridge.proc.pid) == 0

    # The pool gave every slot back: a full set of streams opens at once.
    opened = []
    try:
        for _ in range(4):
            s, status, _ = open_raw(bridge, path)
            opened.append(s)
            assert status == 101
    finally:
        for s in opened:
            drop(s, reset=False)
    def counts():
        text = bridge.stderr_text()
        return text.count("gateway pty: client attached"), text.count("gateway pty: client detached")
    end = time.monotonic() + 10
    while counts()[0] != counts()[1] and time.monotonic() < end:
        time.sleep(0.1)
    attached, detached = counts()
    assert attached == detached >= STREAMS + 4
