"""The bridge under load: out of descriptors, and a burst of terminal opens,
while plain requests are still answered."""

import http.client
import os
import resource
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

import pytest
import websocket

from zorvitest.bridge import TOKEN_HEADER


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def open_fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def test_out_of_descriptors_the_bridge_idles_and_serves_again(start_bridge):
    bridge = start_bridge()
    pid = bridge.proc.pid
    limit = open_fds(pid) + 32
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (limit, limit))
    idle = []
    try:
        for _ in range(3 * limit):
            idle.append(socket.create_connection((bridge.host, bridge.port), timeout=5))
        time.sleep(0.3)
        assert open_fds(pid) >= limit - 1  # it really ran out
        before = cpu_seconds(pid)
        time.sleep(2)
        spent = cpu_seconds(pid) - before
        assert spent < 0.5, "bridge spent %.2f CPU-seconds in 2 s out of descriptors" % spent
    finally:
        for s in idle:
            s.close()
    end = time.monotonic() + 10
    while True:
        try:
            status = bridge.request("GET", "/v1/hosts/forwards", timeout=5)[0]
            break
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.1)
    assert status == 200
    assert bridge.proc.poll() is None


def pty_path(host_target):
    q = {"mux": "tmux", "host": host_target, "muxSession": "main"}
    return "/gateway/v1/pty?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)


# A responder of the plainest kind in a process of its own: it meets the
# same contention for the processor as the bridge, so its answer times tell
# what the machine allows while the streams open.
YARDSTICK = r"""
import socket, sys
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(64)
print(srv.getsockname()[1], flush=True)
while True:
    c, _ = srv.accept()
    data = b""
    while b"\r\n\r\n" not in data:
        got = c.recv(4096)
        if not got:
            break
        data += got
    c.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    c.close()
"""


def timed_get(host, port, path, headers=None):
    start = time.monotonic()
    conn = http.client.HTTPConnection(host, port, timeout=30)
    try:
        conn.request("GET", path, headers=headers or {})
        status = conn.getresponse().status
    finally:
        conn.close()
    return status, time.monotonic() - start


def test_thirty_six_streams_opening_at_once_leave_plain_requests_answered(remote_host, start_bridge):
    bridge = start_bridge()
    hosts = [remote_host() for _ in range(9)]
    for h in hosts:
        h.tmux("new-session", "-d", "-s", "main")
    yardstick = subprocess.Popen([sys.executable, "-c", YARDSTICK], stdout=subprocess.PIPE, text=True)
    yardstick_port = int(yardstick.stdout.readline())
    go = threading.Barrier(36 + 1)
    opened, failures, slowest, yardstick_times = [], [], [], []
    lock = threading.Lock()

    def open_one(host):
        go.wait()
        try:
            ws = websocket.create_connection(bridge.ws_url(pty_path(host.target())),
                                             header=["%s: %s" % (TOKEN_HEADER, bridge.token)], timeout=30)
            with lock:
                opened.append(ws)
        except Exception as e:  # noqa: BLE001 - reported below
            with lock:
                failures.append(repr(e))

    openers = [threading.Thread(target=open_one, args=(hosts[i // 4],)) for i in range(36)]
    for t in openers:
        t.start()
    try:
        go.wait()
        while any(t.is_alive() for t in openers):
            # One the loop answers by itself: a listing of forwards would
            # time lsof, which crawls while dozens of ssh processes start.
            status, took = timed_get(bridge.host, bridge.port, "/v1/no-such-route", bridge.auth_headers())
            assert status == 404
            slowest.append(took)
            status, took = timed_get("127.0.0.1", yardstick_port, "/")
            assert status == 404
            yardstick_times.append(took)
            time.sleep(0.02)
        for t in openers:
            t.join()
        assert not failures, failures
        assert len(opened) == 36
        assert slowest, "no plain request was made while the streams opened"
        worst, allowed = max(slowest), max(1.0, 3 * max(yardstick_times) + 0.25)
        print("slowest plain request %.3f s of %d; the yardstick's slowest %.3f s"
              % (worst, len(slowest), max(yardstick_times)))
        # Within a second on a quiet machine; on a busy one, within reach of
        # what a process doing nothing else was given at the same time.
        assert worst < allowed, "a plain request took %.2f s while streams opened (allowed %.2f s)" % (worst, allowed)
    finally:
        yardstick.kill()
        yardstick.wait()
        for t in openers:
            t.join()
        for ws in opened:
            ws.close()
