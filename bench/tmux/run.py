#!/usr/bin/python3
"""tmux control stream benches: %output decoding, select-to-repaint, CPU per MiB.

Run as root (fixture hosts need network namespaces) after building:
    /usr/bin/python3 bench/tmux/run.py [--runs 9] [--mib 32] [--only unescape|repaint|cpu|memory]

unescape  build/bench/zorvi-bench-tmux-unescape: decoding against memcpy of
          the same escaped bytes (goals: >= 1 GB/s, within 3x memcpy).
repaint   select to repaint of a pane with 2,000 lines x 200 columns of
          coloured history, against the same display and captures run by
          plain `ssh host tmux ...` (goal: median under 250 ms).
cpu       bridge CPU per MiB of pane output forwarded to a client, against the
          tmux server's own CPU for the same output.
memory    a fresh bridge's peak RSS growth while it repaints a 500x200 pane with
          2,000 lines of truecolour history, and its largest WebSocket message
          (goals: under 8 MiB, under 1 MiB).
Each figure is min / median / max over the runs; the two sides alternate.
"""

import argparse
import json
import os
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

UNESCAPE = os.path.join(ROOT, "build", "bench", "zorvi-bench-tmux-unescape")
FAILED = []


def spread(values, scale=1.0, fmt="%.2f"):
    return ("min " + fmt + " / median " + fmt + " / max " + fmt) % (
        min(values) * scale, statistics.median(values) * scale, max(values) * scale)


def goal(ok, text):
    print("  goal %s: %s" % (text, "met" if ok else "NOT MET"))
    if not ok:
        FAILED.append(text)


def bench_unescape(runs):
    out = subprocess.run([UNESCAPE, "--benchmark_repetitions=%d" % runs, "--benchmark_enable_random_interleaving=true",
                          "--benchmark_format=json"], check=True, stdout=subprocess.PIPE, timeout=600).stdout
    rates = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            rates.setdefault(b["run_name"], []).append(b["bytes_per_second"])
    for arg, kind in (("1", "coloured"), ("0", "plain")):
        dec, cpy = rates["BM_Unescape/" + arg], rates["BM_Memcpy/" + arg]
        print("%s output: unescape GB/s %s" % (kind, spread(dec, 1e-9)))
        print("%s output: memcpy   GB/s %s" % (kind, spread(cpy, 1e-9)))
        ratio = statistics.median(cpy) / statistics.median(dec)
        print("  memcpy / unescape (medians): %.1fx" % ratio)
        goal(statistics.median(dec) >= 1e9, "%s: >= 1 GB/s" % kind)
        goal(ratio <= 3.0, "%s: within 3x memcpy" % kind)


def control_ws(bridge, host, pane):
    q = urllib.parse.urlencode({"mux": "tmux", "host": host.target(), "pane": pane, "cols": 200, "rows": 50})
    ws = websocket.create_connection(bridge.ws_url("/gateway/v1/pty?" + q),
                                     header=["%s: %s" % (bridge_mod.TOKEN_HEADER, bridge.token)], timeout=60)
    ws.sock.setsockopt(6, 1, 1)  # TCP_NODELAY
    return ws


def next_repaint(ws, until=None, sizes=None):
    """The next repaint; one that is larger than a batch comes in pieces, read
    until `until` has arrived. `sizes` collects each message's length."""
    data = b""
    while True:
        op, piece = ws.recv_data()
        if op != websocket.ABNF.OPCODE_BINARY:
            continue
        if not data and not piece.startswith(b"\x1bc"):
            continue
        data += piece
        if sizes is not None:
            sizes.append(len(piece))
        if until is None or until in data:
            return data


def coloured_history(path, lines=2000, cols=200, truecolour=False):
    with open(path, "w") as f:
        for i in range(lines):
            text = "L%05d " % i
            line = ""
            while len(text) < cols:
                text += "abcdefghij"[len(text) % 10]
            for k in range(0, cols, 10):
                if truecolour:
                    line += "\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dm%s" % (
                        i % 256, k % 256, (i + k) % 256, k % 256, i % 256, (i * k) % 256, text[k:k + 10])
                    continue
                line += "\x1b[38;5;%dm\x1b[48;5;%dm%s" % ((i + k) % 256, (i * 7 + k) % 256, text[k:k + 10])
            f.write(line + ("\x1b[0m\n" if i % 3 else "\n"))  # some colours run on to the next line
        f.write("\x1b[0mBENCH-END\n")


def bench_repaint(lab, host, bridge, runs):
    path = os.path.join(host.dir, "history.txt")
    coloured_history(path)
    host.tmux("new-session", "-d", "-s", "big", "-x", "200", "-y", "50")
    host.tmux("new-session", "-d", "-s", "small", "-x", "80", "-y", "24")
    big = host.tmux("display", "-p", "-t", "big", "#{pane_id}").stdout.strip()
    small = host.tmux("display", "-p", "-t", "small", "#{pane_id}").stdout.strip()
    host.tmux("send-keys", "-t", big, "clear; cat %s" % path, "Enter")
    end = time.monotonic() + 30
    while "BENCH-END" not in host.tmux("capture-pane", "-p", "-t", big).stdout:
        if time.monotonic() > end:
            raise SystemExit("history did not arrive")
        time.sleep(0.1)
    ws = control_ws(bridge, host, small)
    next_repaint(ws)
    fmt = "'#{pane_id}|#{window_id}|#{session_id}|#{pane_width}|#{pane_height}|#{alternate_on}'"
    direct_cmd = ("tmux display -p -t %s '#{pane_id}|#{session_id}' \\; display -p -t %s %s \\; "
                  "capture-pane -p -e -t %s -S -2000 \\; capture-pane -p -e -a -q -t %s -S -2000"
                  % (big, big, fmt, big, big))
    via, direct, sizes = [], [], []
    for i in range(runs + 1):
        for side in (("via", "direct") if i % 2 == 0 else ("direct", "via")):
            if side == "via":
                # From the small pane to the big one each time.
                ws.send(json.dumps({"type": "select", "pane": small}))
                next_repaint(ws)
                t0 = time.perf_counter()
                ws.send(json.dumps({"type": "select", "pane": big}))
                data = next_repaint(ws, b"BENCH-END")
                took = time.perf_counter() - t0
                if b"L00000" not in data or b"BENCH-END" not in data:
                    raise SystemExit("repaint is missing history")
                sizes.append(len(data))
                if i:
                    via.append(took)
            else:
                t0 = time.perf_counter()
                r = lab.ssh("--", host.name, direct_cmd, check=True)
                took = time.perf_counter() - t0
                if "L00000" not in r.stdout or "BENCH-END" not in r.stdout:
                    raise SystemExit("direct capture is missing history")
                if i:
                    direct.append(took)
    ws.close()
    print("select-to-repaint ms (%d KB repaint): %s" % (statistics.median(sizes) // 1024, spread(via, 1e3, "%.0f")))
    print("plain ssh + tmux captures ms:          %s" % spread(direct, 1e3, "%.0f"))
    goal(statistics.median(via) < 0.25, "select-to-repaint under 250 ms")


def kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def bench_memory(lab, runs):
    """A 500x200 pane with 2,000 lines of truecolour history selected by a
    fresh bridge: its peak RSS over its RSS before, and the largest message."""
    host = lab.add_host()
    path = os.path.join(host.dir, "history.txt")
    coloured_history(path, cols=500, truecolour=True)
    host.tmux("new-session", "-d", "-s", "huge", "-x", "500", "-y", "200")
    host.tmux("new-session", "-d", "-s", "small", "-x", "80", "-y", "24")
    huge = host.tmux("display", "-p", "-t", "huge", "#{pane_id}").stdout.strip()
    small = host.tmux("display", "-p", "-t", "small", "#{pane_id}").stdout.strip()
    host.tmux("send-keys", "-t", huge, "clear; cat %s" % path, "Enter")
    end = time.monotonic() + 60
    while "BENCH-END" not in host.tmux("capture-pane", "-p", "-t", huge).stdout:
        if time.monotonic() > end:
            raise SystemExit("history did not arrive")
        time.sleep(0.1)
    growth, largest, total = [], [], []
    for _ in range(runs):
        b = bridge_mod.start_bridge(lab.env, lab.root)
        try:
            ws = control_ws(b, host, small)
            next_repaint(ws)
            before = kib(b.proc.pid, "VmRSS")
            sizes = []
            ws.send(json.dumps({"type": "select", "pane": huge}))
            data = next_repaint(ws, b"BENCH-END", sizes)
            growth.append(kib(b.proc.pid, "VmHWM") - before)
            largest.append(max(sizes))
            total.append(len(data))
            ws.close()
        finally:
            b.stop()
    print("500x200 truecolour repaint: %s KiB in all" % spread(total, 1 / 1024, "%.0f"))
    print("  bridge peak RSS growth KiB: %s" % spread(growth, 1, "%.0f"))
    print("  largest WebSocket message KiB: %s" % spread(largest, 1 / 1024, "%.0f"))
    goal(statistics.median(growth) < 8 * 1024, "RSS growth under 8 MiB")
    goal(max(largest) < 1024 * 1024, "largest message under 1 MiB")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def bench_cpu(host, bridge, runs, mib):
    path = os.path.join(host.dir, "flood.txt")
    with open(path, "w") as f:
        line = "".join("\x1b[3%dmword%02d " % (k % 8, k) for k in range(10)) + "\x1b[0m\n"
        f.write(line * ((mib << 20) // len(line)))
        f.write("FLOOD-END\n")
    size = os.path.getsize(path)
    host.tmux("new-session", "-d", "-s", "flood", "-x", "200", "-y", "50")
    pane = host.tmux("display", "-p", "-t", "flood", "#{pane_id}").stdout.strip()
    server = int(host.tmux("display", "-p", "#{pid}").stdout.strip())
    ratios, per_mib_bridge, per_mib_tmux = [], [], []
    ws = control_ws(bridge, host, pane)
    next_repaint(ws)
    for i in range(runs + 1):
        host.tmux("send-keys", "-t", pane, "clear", "Enter")
        time.sleep(0.5)
        ws.settimeout(0.2)
        try:
            while True:
                ws.recv_data()
        except websocket.WebSocketTimeoutException:
            pass
        ws.settimeout(120)
        b0, t0 = cpu_seconds(bridge.proc.pid), cpu_seconds(server)
        host.tmux("send-keys", "-t", pane, "cat %s" % path, "Enter")
        got, tail = 0, b""
        while b"FLOOD-END" not in tail:
            op, data = ws.recv_data()
            if op == websocket.ABNF.OPCODE_BINARY:
                got += len(data)
                tail = (tail + data)[-64:]
        b1, t1 = cpu_seconds(bridge.proc.pid), cpu_seconds(server)
        if got < size:
            raise SystemExit("only %d of %d bytes arrived" % (got, size))
        if i:
            per_mib_bridge.append((b1 - b0) / (got / 2**20))
            per_mib_tmux.append((t1 - t0) / (got / 2**20))
            ratios.append((b1 - b0) / max(t1 - t0, 1e-9))
    ws.close()
    print("CPU ms per MiB forwarded (%d MiB per run): bridge %s" % (size >> 20, spread(per_mib_bridge, 1e3, "%.1f")))
    print("                                        tmux   %s" % spread(per_mib_tmux, 1e3, "%.1f"))
    print("  bridge / tmux per run: %s" % spread(ratios))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--mib", type=int, default=32)
    ap.add_argument("--only", choices=("unescape", "repaint", "cpu", "memory"))
    args = ap.parse_args()
    if args.only in (None, "unescape"):
        bench_unescape(args.runs)
    if args.only == "unescape":
        return 1 if FAILED else 0
    lab = Lab()
    b = None
    try:
        host = lab.add_host()
        b = bridge_mod.start_bridge(lab.env, lab.root)
        if args.only in (None, "repaint"):
            bench_repaint(lab, host, b, args.runs)
        if args.only in (None, "cpu"):
            bench_cpu(host, b, max(3, args.runs // 2), args.mib)
        if args.only in (None, "memory"):
            bench_memory(lab, max(3, args.runs // 3))
    finally:
        if b:
            b.stop()
        lab.close()
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
