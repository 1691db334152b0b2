"""Flow control of terminal output, measured on a real stream: ssh to a
fixture host running the herdr stand-in, which floods a raw terminal."""

import json
import os
import time
import urllib.parse

import pytest
import websocket

from zorvitest.bridge import TOKEN_HEADER

HERDR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "stand-ins", "herdr")
MIB = 1 << 20
MAX_MESSAGE = 81919  # one 64 KiB batch plus less than one 16 KiB read


def pattern(n):
    out = bytearray()
    i = 0
    while len(out) < n:
        out += b"%015d\n" % i
        i += 1
    return bytes(out[:n])


@pytest.fixture
def flood(remote_host, start_bridge):
    host = remote_host()
    host.daemon.script("/v1/mux/binary", status=200, json_body={"path": HERDR, "os": "linux"})
    bridge = start_bridge()

    def open_flood(nbytes):
        q = urllib.parse.urlencode({"mux": "herdr", "host": host.target(), "muxSession": "flood:%d" % nbytes})
        return websocket.create_connection(bridge.ws_url("/gateway/v1/pty?" + q),
                                           header=["%s: %s" % (TOKEN_HEADER, bridge.token)], timeout=20)
    return open_flood


def collect(ws, until, events, stop_after=None):
    """Appends (time, payload) of binary messages until the monotonic `until`."""
    while time.monotonic() < until:
        if stop_after is not None and sum(len(d) for _, d in events) >= stop_after:
            return
        ws.settimeout(max(0.01, until - time.monotonic()))
        try:
            op, data = ws.recv_data()
        except websocket.WebSocketTimeoutException:
            return
        if op == websocket.ABNF.OPCODE_BINARY:
            events.append((time.monotonic(), data))


def test_no_ack_everything_arrives_in_order(flood):
    n = 4 * MIB
    ws = flood(n)
    events = []
    collect(ws, time.monotonic() + 30, events, stop_after=n)
    ws.close()
    got = b"".join(d for _, d in events)
    assert len(got) == n
    assert got == pattern(n)
    assert max(len(d) for _, d in events) <= MAX_MESSAGE


def test_silent_client_gets_one_batch_per_failsafe(flood):
    ws = flood(4 * MIB)
    ws.send(json.dumps({"type": "ack", "bytes": 0}))
    t0 = time.monotonic()
    events = []
    collect(ws, t0 + 3, events)
    first = sum(len(d) for _, d in events)
    assert MIB < first <= MIB + MAX_MESSAGE
    later = []
    collect(ws, t0 + 9, later)
    ws.close()
    # The hold began well under a second in; fail-safes then fire ~5 s apart.
    assert 1 <= len(later) <= 2, [round(t - t0, 2) for t, _ in later]
    assert all(t - t0 > 4 for t, _ in later)
    assert max(len(d) for _, d in events + later) <= MAX_MESSAGE


def test_ack_to_low_mark_releases_writer_promptly(flood):
    ws = flood(4 * MIB)
    ws.send(json.dumps({"type": "ack", "bytes": 0}))
    events = []
    collect(ws, time.monotonic() + 2, events)
    sent = sum(len(d) for _, d in events)
    assert sent > MIB

    # Still above 256 KiB unacknowledged: a new wait, nothing for a while.
    ws.send(json.dumps({"type": "ack", "bytes": sent - (256 << 10) - 1}))
    held = []
    collect(ws, time.monotonic() + 1.5, held)
    assert held == []

    # At 256 KiB: released at once, and flowing until 1 MiB is outstanding again.
    t_ack = time.monotonic()
    ws.send(json.dumps({"type": "ack", "bytes": sent - (256 << 10)}))
    flowed = []
    collect(ws, t_ack + 1.5, flowed)
    ws.close()
    assert flowed, "no output after the releasing ack"
    assert flowed[0][0] - t_ack < 0.5
    assert sum(len(d) for _, d in flowed) >= (1 << 20) - (256 << 10)
    got = b"".join(d for _, d in events + flowed)
    assert got == pattern(len(got))


def test_negative_ack_does_not_enable_flow_control(flood):
    ws = flood(3 * MIB)
    ws.send(json.dumps({"type": "ack", "bytes": -1}))
    events = []
    collect(ws, time.monotonic() + 20, events, stop_after=3 * MIB)
    ws.close()
    assert sum(len(d) for _, d in events) == 3 * MIB
