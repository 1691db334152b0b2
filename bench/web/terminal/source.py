#!/usr/bin/python3
"""What the terminal bench's source gives without a browser: the same flood
(fixture host, herdr stand-in, real bridge) read by a plain WebSocket client
straight from the bridge and through the embedded server's relay, in turn,
acknowledging each 64 KiB on arrival as the page's sink does. Prints MB/s and
the sizes of the messages the bridge sent (the relay passes messages through
as they are). Run as root: `bench/web/terminal/source.py` (MB per run,
default 20; RUNS, default 3)."""

import collections
import json
import os
import time
import urllib.parse

from stack import bridge_mod, relay_stack  # puts tests/lib on the path

import websocket  # noqa: E402

FLOOD = int(float(os.environ.get("MB", "20")) * 1e6)
RUNS = int(os.environ.get("RUNS", "3"))
READY = len("ready\r\n")
END = len("\x18\r\nZORVIFLOODEND\r\n")


def sizes(counts):
    """"2K:12" is 12 messages of 2 KiB up to 4 KiB less one byte."""
    name = lambda k: str(2 ** k) if k < 10 else "%dK" % 2 ** (k - 10)  # noqa: E731
    return " ".join("%s:%d" % (name(k), n) for k, n in sorted(counts.items()))


def flood(url, header):
    ws = websocket.create_connection(url, header=header, timeout=30)
    try:
        ws.send(json.dumps({"type": "ack", "bytes": 0}))
        got = acked = messages = 0
        t0 = None
        counts = collections.Counter()
        while got < READY + FLOOD + END:
            op, data = ws.recv_data()
            if op != websocket.ABNF.OPCODE_BINARY:
                continue
            if got >= READY:
                t0 = t0 or time.monotonic()
                messages += 1
                counts[len(data).bit_length() - 1] += 1
            got += len(data)
            if got - acked >= 65536:
                acked = got
                ws.send(json.dumps({"type": "ack", "bytes": got}))
            if got == READY:
                ws.send(json.dumps({"type": "input", "data": "g"}))
        if got != READY + FLOOD + END:
            raise SystemExit("%d bytes, %d expected" % (got, READY + FLOOD + END))
        return FLOOD / 1e6 / (time.monotonic() - t0), messages, counts
    finally:
        ws.close()


def main():
    with relay_stack() as (_lab, host, bridge, page):
        q = urllib.parse.urlencode({"mux": "herdr", "host": host.target(), "muxSession": "lines:%d" % FLOOD,
                                    "hideSidebar": "false"})
        ways = {"direct": (bridge.ws_url("/gateway/v1/pty?" + q), ["%s: %s" % (bridge_mod.TOKEN_HEADER, bridge.token)]),
                "relayed": (page.replace("http", "ws", 1) + "gateway/v1/pty?" + q, [])}
        for i in range(RUNS):
            for name in (["direct", "relayed"] if i % 2 == 0 else ["relayed", "direct"]):
                mbs, messages, counts = flood(*ways[name])
                load = open("/proc/loadavg").read().split()[0]
                print("%-8s %5.1f MB/s, %d messages: %s (load %s)" % (name, mbs, messages, sizes(counts), load), flush=True)


if __name__ == "__main__":
    main()
