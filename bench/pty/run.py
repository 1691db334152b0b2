#!/usr/bin/python3
"""Terminal stream bench: ssh + pty + bridge + WebSocket against raw `ssh -t`.

Run as root (fixture hosts need network namespaces):
    /usr/bin/python3 bench/pty/run.py [--mb 200] [--runs 5] [--keys 400] [--streams 20] [--throughput-only]
Needs build/bench/zorvi-bench-pty-sink (built by `ninja -C build`), which reads both paths.
"""

import argparse
import json
import os
import pty
import select
import statistics
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "lib"))

import websocket  # noqa: E402

from zorvitest import bridge as bridge_mod  # noqa: E402
from zorvitest.lab import Lab  # noqa: E402

FLOOD = os.path.join(HERE, "flood-herdr")
SINK = os.path.join(ROOT, "build", "bench", "zorvi-bench-pty-sink")


def ws_open(bridge, host, session):
    q = urllib.parse.urlencode({"mux": "herdr", "host": host.target(), "muxSession": session})
    ws = websocket.create_connection(bridge.ws_url("/gateway/v1/pty?" + q),
                                     header=["%s: %s" % (bridge_mod.TOKEN_HEADER, bridge.token)], timeout=30)
    ws.sock.setsockopt(6, 1, 1)  # TCP_NODELAY
    return ws


def sink(args, env=None):
    """Runs the C++ reading end; its JSON line plus the rate in bytes/s."""
    out = subprocess.run([SINK] + args, env=env, check=True, stdout=subprocess.PIPE, timeout=600).stdout
    r = json.loads(out)
    r["rate"] = r["bytes"] / r["seconds"]
    return r


def bridge_throughput(bridge, host, n):
    q = urllib.parse.urlencode({"mux": "herdr", "host": host.target(), "muxSession": "flood:%d" % n})
    cpu0 = bridge_cpu(bridge)
    r = sink(["ws", bridge.host, str(bridge.port), "/gateway/v1/pty?" + q, bridge.token, str(n)])
    cpu = bridge_cpu(bridge) - cpu0
    print("  bridge: %.0f MB/s, %d messages (avg %.0f B), CPU bridge %.0f%% client %.0f%%" % (
        r["rate"] / 1e6, r["reads"], r["avg"], 100 * cpu / r["seconds"], 100 * r["cpu"] / r["seconds"]))
    return r["rate"]


def raw_throughput(lab, host, n):
    r = sink(["raw", str(n), "--", "ssh", "-t", "--", host.name, "%s --session flood:%d" % (FLOOD, n)], env=lab.env)
    print("  raw:    %.0f MB/s, %d reads (avg %.0f B), CPU client %.0f%%" % (
        r["rate"] / 1e6, r["reads"], r["avg"], 100 * r["cpu"] / r["seconds"]))
    return r["rate"]


def spread(values):
    return "median %.0f (%.0f - %.0f)" % (statistics.median(values) / 1e6, min(values) / 1e6, max(values) / 1e6)


class RawSSH:
    """`ssh -t host <cmd>` with a local pseudo-terminal as its terminal (for the echo test)."""

    def __init__(self, lab, host, command):
        self.master, slave = pty.openpty()
        import tty
        tty.setraw(self.master)
        self.proc = subprocess.Popen(["ssh", "-t", "--", host.name, command], stdin=slave, stdout=slave,
                                     stderr=slave, env=lab.env, start_new_session=True, close_fds=True)
        os.close(slave)

    def read(self, size=65536):
        return os.read(self.master, size)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        os.close(self.master)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def bridge_echo(bridge, host, keys):
    ws = ws_open(bridge, host, "echo")
    time.sleep(1.0)  # let ssh and the remote side settle
    samples = []
    for i in range(keys + 20):
        ch = chr(ord("a") + i % 26)
        t0 = time.perf_counter()
        ws.send(json.dumps({"type": "input", "data": ch}))
        while True:
            op, data = ws.recv_data()
            if ch.encode() in data:
                break
        if i >= 20:
            samples.append(time.perf_counter() - t0)
    ws.close()
    return samples


def raw_echo(lab, host, keys):
    r = RawSSH(lab, host, "%s --session echo" % FLOOD)
    time.sleep(1.0)
    while select.select([r.master], [], [], 0.2)[0]:
        r.read()
    samples = []
    for i in range(keys + 20):
        ch = bytes([ord("a") + i % 26])
        t0 = time.perf_counter()
        os.write(r.master, ch)
        while ch not in r.read(4096):
            pass
        if i >= 20:
            samples.append(time.perf_counter() - t0)
    r.close()
    return samples


def bridge_cpu(bridge):
    with open("/proc/%d/stat" % bridge.proc.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def memory_per_stream(bridge, hosts, count, stalled):
    """RSS growth per open stream; stalled streams have 64 MiB of output the client never reads."""
    time.sleep(0.5)
    before = rss_kib(bridge.proc.pid)
    streams = []
    for i in range(count):
        h = hosts[i // 4]
        ws = ws_open(bridge, h, "flood:%d" % (64 << 20) if stalled else "echo")
        if stalled:
            ws.send(json.dumps({"type": "ack", "bytes": 0}))
        streams.append(ws)
    time.sleep(3.0)
    after = rss_kib(bridge.proc.pid)
    for ws in streams:
        ws.close()
    return (after - before) / count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=200)
    ap.add_argument("--keys", type=int, default=400)
    ap.add_argument("--streams", type=int, default=20)
    ap.add_argument("--runs", type=int, default=5, help="alternating throughput runs of each path")
    ap.add_argument("--throughput-only", action="store_true")
    args = ap.parse_args()
    lab = Lab()
    b = None
    try:
        hosts = [lab.add_host() for _ in range((args.streams + 3) // 4)]
        for h in hosts:
            h.daemon.script("/v1/mux/binary", status=200, json_body={"path": FLOOD, "os": "linux"})
        b = bridge_mod.start_bridge(lab.env, lab.root)
        host = hosts[0]
        n = args.mb * 1000 * 1000
        # Warm the ssh master connection, then alternate the two paths.
        raw_throughput(lab, host, n // 10)
        bridge_throughput(b, host, n // 10)
        via, raw = [], []
        for _ in range(args.runs):
            raw.append(raw_throughput(lab, host, n))
            via.append(bridge_throughput(b, host, n))
        ratios = [v / r for v, r in zip(via, raw)]
        print("throughput MB/s: bridge %s | raw %s | ratio of medians %.2f, per pair %.2f - %.2f" % (
            spread(via), spread(raw), statistics.median(via) / statistics.median(raw), min(ratios), max(ratios)))
        if args.throughput_only:
            return
        be = bridge_echo(b, host, args.keys)
        re_ = raw_echo(lab, host, args.keys)
        ms = lambda s: s * 1000  # noqa: E731
        print("echo ms: bridge p50 %.3f p99 %.3f | raw p50 %.3f p99 %.3f | overhead p50 %.3f p99 %.3f" % (
            ms(statistics.median(be)), ms(percentile(be, 0.99)), ms(statistics.median(re_)),
            ms(percentile(re_, 0.99)), ms(statistics.median(be) - statistics.median(re_)),
            ms(percentile(be, 0.99) - percentile(re_, 0.99))))
        idle = memory_per_stream(b, hosts, args.streams, stalled=False)
        stalled = memory_per_stream(b, hosts, args.streams, stalled=True)
        print("memory KiB per stream: idle %.0f, stalled flood %.0f" % (idle, stalled))
    finally:
        if b is not None:
            b.stop()
        lab.close()


if __name__ == "__main__":
    main()
