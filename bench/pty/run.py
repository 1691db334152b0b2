#!/usr/bin/python3
"""Terminal stream bench: ssh + pty + bridge + WebSocket against raw `ssh -t`.

Run as root (fixture hosts need network namespaces):
    /usr/bin/python3 bench/pty/run.py [--runs 9] [--tmux-mb 40] [--mb 200] [--keys 400] [--streams 20]
                                      [--only tmux,flood,echo,memory]
Needs build/bench/zorvi-bench-pty-sink (built by `ninja -C build`), which reads both paths.

`--before BRIDGE` compares a second bridge binary (an older build, "before") with this build's ("after")
in place of raw `ssh -t`: the same cases, alternating, each bridge with its CPU time; echo and memory are
repeated `--runs` times too.
"""

import argparse
import json
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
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
MiB = 1 << 20
# The pane prints it after its flood; built from two words at run time, so
# no command line or screen before the end shows it.
MARKER = "ZORVIFLOODEND"
PANE_SCRIPT = r"""#!/bin/sh
# Bench pane: waits for Enter, then writes $1 bytes of text lines, then the marker.
read _
yes 'The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQRSTU' | head -c "$1"
printf '\n%s%s\n' ZORVIFLOOD END
exec sleep 86400
"""


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_of(pid):
    """CPU seconds of a process's main thread in nanoseconds' resolution
    (the clock ticks of /proc/PID/stat are too coarse for a short run)."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        return 0.0


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def ssh_children(pid):
    """The bridge's own ssh clients (not what runs below them: a master's
    proxy command and the remote sshd are the host's side)."""
    return [p for p in children(pid) if comm(p) == "ssh"]


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


def masters_of(control_dir):
    """ControlPersist masters of one control folder (they retitle themselves)."""
    prefix = "ssh: %s/" % control_dir
    return [int(p) for p in os.listdir("/proc") if p.isdigit()
            and cmdline(int(p)).startswith(prefix) and cmdline(int(p)).endswith("[mux]")]


def spread(values, scale=1.0, fmt="%.2f"):
    v = sorted(x * scale for x in values)
    return ("min " + fmt + " / median " + fmt + " / max " + fmt) % (v[0], statistics.median(v), v[-1])


def ws_open(bridge, host, mux, session):
    q = urllib.parse.urlencode({"mux": mux, "host": host.target(), "muxSession": session})
    ws = websocket.create_connection(bridge.ws_url("/gateway/v1/pty?" + q),
                                     header=["%s: %s" % (bridge_mod.TOKEN_HEADER, bridge.token)], timeout=30)
    ws.sock.setsockopt(6, 1, 1)  # TCP_NODELAY
    return ws


def pty_query(host, mux, session):
    return "/gateway/v1/pty?" + urllib.parse.urlencode({"mux": mux, "host": host.target(), "muxSession": session})


# --- through tmux: the goal's own case ------------------------------------

class TmuxCase:
    """One pane per run on the remote tmux server; the client attaches, the
    pane floods after Enter, the time runs until the marker is on screen."""

    def __init__(self, lab, host, bridge, control_dir, nbytes):
        self.lab, self.host, self.bridge, self.control_dir, self.n = lab, host, bridge, control_dir, nbytes
        self.script = os.path.join(lab.root, "bench-pane")
        with open(self.script, "w") as f:
            f.write(PANE_SCRIPT)
        os.chmod(self.script, 0o755)
        self.count = 0
        # tmux ends its server with the last session; a new session racing
        # that exit fails, so one idle session stays for the whole bench.
        host.tmux("new-session", "-d", "-s", "bench-keep")

    def new_pane(self):
        self.count += 1
        name = "bench%d" % self.count
        self.host.tmux("new-session", "-d", "-s", name, "-x", "120", "-y", "32", "%s %d" % (self.script, self.n))
        return name

    def run(self, via_bridge, side=None):
        """One run through a bridge or raw ssh -t; `side` (bridge, control folder) overrides the case's own."""
        bridge, control_dir = side or (self.bridge, self.control_dir)
        name = self.new_pane()
        if via_bridge:
            argv = [SINK, "ws-until", MARKER, bridge.host, str(bridge.port),
                    pty_query(self.host, "tmux", name), bridge.token]
        else:
            argv = [SINK, "raw-until", MARKER, "--", "ssh", "-t", "--", self.host.name, "tmux attach -t " + name]
        p = subprocess.Popen(argv, env=self.lab.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            raw_ssh = None
            line = p.stdout.readline()
            if line.startswith("child "):
                raw_ssh = int(line.split()[1])
                line = p.stdout.readline()
            if line.strip() != "ready":
                raise RuntimeError("sink did not get ready: %r" % line)
            if via_bridge:
                procs = {"bridge": [bridge.proc.pid], "ssh -t child": ssh_children(bridge.proc.pid),
                         "master": masters_of(control_dir)}
            else:
                procs = {"ssh -t": [raw_ssh]}
            before = {k: sum(cpu_of(x) for x in v) for k, v in procs.items()}
            p.stdin.write("go\n")
            p.stdin.flush()
            r = json.loads(p.stdout.readline())
            after = {k: sum(cpu_of(x) for x in v) for k, v in procs.items()}
            p.stdin.write("done\n")
            p.stdin.flush()
            p.wait(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            self.host.tmux("kill-session", "-t", name, check=False)
        r["rate"] = self.n / r["seconds"]
        # Per MiB the pane wrote: the same work on both paths. tmux itself
        # decides how much reaches the client (it redraws instead of
        # replaying what a slow client missed), so the wire bytes vary.
        r["cpu_per_mib"] = {k: (after[k] - before[k]) / (self.n / MiB) for k in procs}
        r["cpu_per_wire_mib"] = {k: (after[k] - before[k]) / (r["bytes"] / MiB) for k in procs}
        return r


def bench_tmux(lab, host, bridge, control_dir, args):
    case = TmuxCase(lab, host, bridge, control_dir, args.tmux_mb * 1000 * 1000)
    load0 = load()
    case.run(False), case.run(True)  # warm-up: ssh master, tmux server, caches
    via, raw, ratios = [], [], []
    for i in range(args.runs):
        order = (False, True) if i % 2 == 0 else (True, False)
        got = {b: case.run(b) for b in order}
        raw.append(got[False])
        via.append(got[True])
        ratios.append(got[True]["rate"] / got[False]["rate"])
        print("  run %d (%s first): bridge %.1f MB/s (%.1f MB on the wire), raw %.1f MB/s (%.1f MB), ratio %.2f; "
              "CPU ms/MiB bridge %.1f, its ssh %.1f, master %.1f, raw ssh %.1f" % (
                  i + 1, "raw" if order[0] is False else "bridge", got[True]["rate"] / 1e6, got[True]["bytes"] / 1e6,
                  got[False]["rate"] / 1e6, got[False]["bytes"] / 1e6, ratios[-1],
                  1000 * got[True]["cpu_per_mib"]["bridge"], 1000 * got[True]["cpu_per_mib"]["ssh -t child"],
                  1000 * got[True]["cpu_per_mib"]["master"], 1000 * got[False]["cpu_per_mib"]["ssh -t"]), flush=True)
    # The raw client encrypts itself; on the bridge's path its ssh master
    # does (and its mux client relays), so all three count against it.
    cpu_ratio = [sum(v["cpu_per_mib"].values()) / r["cpu_per_mib"]["ssh -t"] for v, r in zip(via, raw)]
    print("through tmux, %d MB per run, %d alternating runs, load %s -> %s:" % (args.tmux_mb, args.runs, load0, load()))
    print("  MB/s bridge %s | raw ssh -t %s" % (spread([v["rate"] for v in via], 1e-6, "%.1f"),
                                                 spread([r["rate"] for r in raw], 1e-6, "%.1f")))
    print("  MB that reached the client: bridge %s | raw %s" % (spread([v["bytes"] for v in via], 1e-6),
                                                                 spread([r["bytes"] for r in raw], 1e-6)))
    print("  throughput ratio bridge/raw %s (goal >= 0.9 at the median: %s)" % (
        spread(ratios), "met" if statistics.median(ratios) >= 0.9 else "NOT met"))
    # A mux client hands its terminal to the master, which does the work.
    for key in ("bridge", "ssh -t child", "master"):
        print("  CPU ms per MiB of pane output, %-13s %s" % (key, spread([v["cpu_per_mib"][key] for v in via], 1000, "%.1f")))
    print("  CPU ms per MiB of pane output, raw ssh -t    %s" % spread([r["cpu_per_mib"]["ssh -t"] for r in raw], 1000, "%.1f"))
    print("  CPU per MiB of pane output, ratio (bridge + its ssh client + master)/raw ssh client %s "
          "(goal <= 1.5 at the median: %s)" % (spread(cpu_ratio), "met" if statistics.median(cpu_ratio) <= 1.5 else "NOT met"))
    wire = [v["cpu_per_wire_mib"]["bridge"] / r["cpu_per_wire_mib"]["ssh -t"] for v, r in zip(via, raw)]
    print("  CPU ms per MiB that reached the client: bridge %s | raw ssh -t %s | ratio %s" % (
        spread([v["cpu_per_wire_mib"]["bridge"] for v in via], 1000, "%.1f"),
        spread([r["cpu_per_wire_mib"]["ssh -t"] for r in raw], 1000, "%.1f"), spread(wire)))


# --- flood straight into the terminal (no tmux) ----------------------------

def sink(argv, env=None):
    out = subprocess.run([SINK] + argv, env=env, check=True, stdout=subprocess.PIPE, timeout=600).stdout
    r = json.loads(out)
    r["rate"] = r["bytes"] / r["seconds"]
    return r


def per_mib(r, key):
    """CPU milliseconds per MiB that reached the client."""
    return 1000 * r[key] / (r["bytes"] / MiB)


def flood_bridge(bridge, host, n):
    cpu0 = cpu_of(bridge.proc.pid)
    r = sink(["ws", bridge.host, str(bridge.port), pty_query(host, "herdr", "flood:%d" % n), bridge.token, str(n)])
    r["bridge_cpu"] = cpu_of(bridge.proc.pid) - cpu0
    return r


def flood_raw(lab, host, n):
    return sink(["raw", str(n), "--", "ssh", "-t", "--", host.name, "%s --session flood:%d" % (FLOOD, n)], env=lab.env)


def bench_flood(lab, host, bridge, args):
    n = args.mb * 1000 * 1000
    load0 = load()
    flood_raw(lab, host, n // 10), flood_bridge(bridge, host, n // 10)
    via, raw = [], []
    for i in range(args.runs):
        if i % 2 == 0:
            raw.append(flood_raw(lab, host, n))
            via.append(flood_bridge(bridge, host, n))
        else:
            via.append(flood_bridge(bridge, host, n))
            raw.append(flood_raw(lab, host, n))
        print("  run %d: bridge %.0f MB/s (%d messages, avg %.0f B, bridge CPU %.1f ms/MiB), raw %.0f MB/s "
              "(ssh client CPU %.1f ms/MiB)" % (
                  i + 1, via[-1]["rate"] / 1e6, via[-1]["reads"], via[-1]["avg"], per_mib(via[-1], "bridge_cpu"),
                  raw[-1]["rate"] / 1e6, per_mib(raw[-1], "child_cpu")), flush=True)
    ratios = [v["rate"] / r["rate"] for v, r in zip(via, raw)]
    cpu_ratios = [per_mib(v, "bridge_cpu") / per_mib(r, "child_cpu") for v, r in zip(via, raw)]
    print("flood without tmux, %d MB per run, %d alternating runs, load %s -> %s:" % (args.mb, args.runs, load0, load()))
    print("  MB/s bridge %s | raw ssh -t %s" % (spread([v["rate"] for v in via], 1e-6, "%.0f"),
                                                 spread([r["rate"] for r in raw], 1e-6, "%.0f")))
    print("  ratio %s" % spread(ratios))
    print("  CPU ms per MiB: bridge %s | raw ssh -t client %s | ratio %s" % (
        spread([per_mib(v, "bridge_cpu") for v in via], 1, "%.1f"),
        spread([per_mib(r, "child_cpu") for r in raw], 1, "%.1f"), spread(cpu_ratios)))


# --- keystroke echo -----------------------------------------------------------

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
    ws = ws_open(bridge, host, "herdr", "echo")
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


def bench_echo(lab, host, bridge, args):
    be = bridge_echo(bridge, host, args.keys)
    re_ = raw_echo(lab, host, args.keys)
    ms = lambda s: s * 1000  # noqa: E731
    print("echo ms (load %s): bridge p50 %.3f p99 %.3f | raw p50 %.3f p99 %.3f | overhead p50 %.3f p99 %.3f" % (
        load(), ms(statistics.median(be)), ms(percentile(be, 0.99)), ms(statistics.median(re_)),
        ms(percentile(re_, 0.99)), ms(statistics.median(be) - statistics.median(re_)),
        ms(percentile(be, 0.99) - percentile(re_, 0.99))))


# --- memory per stream, in a fresh bridge ---------------------------------

def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def stream_memory(lab, hosts, count, stalled, binary=None):
    """PSS growth per open stream of a bridge that has served nothing before,
    counting its ssh children and the control masters they start."""
    workdir = tempfile.mkdtemp(dir=lab.root, prefix="mem")
    control_dir = os.path.join(workdir, "ctl")
    bridge = bridge_mod.start_bridge(lab.env, workdir, binary=binary)
    streams = []
    try:
        time.sleep(0.5)
        before = pss_kib(bridge.proc.pid)
        for i in range(count):
            h = hosts[i // 4]
            ws = ws_open(bridge, h, "herdr", "flood:%d" % (64 << 20) if stalled else "echo")
            if stalled:
                ws.send(json.dumps({"type": "ack", "bytes": 0}))
            streams.append(ws)
        time.sleep(3.0)
        own = pss_kib(bridge.proc.pid) - before
        kids = ssh_children(bridge.proc.pid)
        masters = [m for m in masters_of(control_dir) if m not in kids]
        ssh = sum(pss_kib(p) for p in kids + masters)
        assert len(kids) >= count, "expected an ssh child per stream, found %d" % len(kids)
        return own / count, ssh / count, len(kids), len(masters)
    finally:
        for ws in streams:
            ws.close()
        bridge.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def bench_memory(lab, hosts, args):
    for stalled in (False, True):
        own, ssh, kids, masters = stream_memory(lab, hosts, args.streams, stalled)
        print("memory per stream, %s, %d streams in a fresh bridge (load %s): bridge %.0f KiB + ssh %.0f KiB "
              "(%d ssh children, %d masters) = %.0f KiB" % (
                  "stalled flood" if stalled else "idle", args.streams, load(), own, ssh, kids, masters, own + ssh))


# --- two bridges side by side --------------------------------------------------

SIDES = ("before", "after")


def alternate(runs, work):
    """work(side, run) for both sides, the first side alternating; {side: [results]} and the load per run."""
    out = {side: [] for side in SIDES}
    loads = []
    for i in range(runs):
        for side in SIDES if i % 2 == 0 else SIDES[::-1]:
            out[side].append(work(side, i))
        loads.append(os.getloadavg()[0])
    return out, loads


def compare_row(label, got, key, scale=1.0, fmt="%.1f", better="higher"):
    """Both sides' spread of one figure and the per-pair ratio after/before."""
    b, a = [key(r) for r in got["before"]], [key(r) for r in got["after"]]
    ratio = [y / x if x else float("nan") for x, y in zip(b, a)]
    print("  %-34s before %s | after %s | after/before %s (%s is better)" % (
        label, spread(b, scale, fmt), spread(a, scale, fmt), spread(ratio), better), flush=True)


def compare_tmux(lab, host, sides, args):
    case = TmuxCase(lab, host, sides["after"][0], sides["after"][1], args.tmux_mb * 1000 * 1000)
    load0 = load()
    for side in SIDES:
        case.run(True, sides[side])  # warm-up: ssh master, tmux server, caches
    got, loads = alternate(args.runs, lambda side, i: case.run(True, sides[side]))
    print("through tmux, %d MB per run, %d alternating runs, load %s -> %s (1-min during: %s):" % (
        args.tmux_mb, args.runs, load0, load(), spread(loads)))
    compare_row("MB/s of pane output", got, lambda r: r["rate"], 1e-6)
    compare_row("MB that reached the client", got, lambda r: r["bytes"], 1e-6)
    compare_row("bridge CPU ms per MiB of output", got, lambda r: r["cpu_per_mib"]["bridge"], 1000, better="lower")
    compare_row("bridge+ssh+master CPU ms per MiB", got, lambda r: sum(r["cpu_per_mib"].values()), 1000,
                better="lower")
    compare_row("bridge CPU ms per MiB on the wire", got, lambda r: r["cpu_per_wire_mib"]["bridge"], 1000,
                better="lower")


def compare_flood(host, sides, args):
    n = args.mb * 1000 * 1000
    load0 = load()
    for side in SIDES:
        flood_bridge(sides[side][0], host, n // 10)
    got, loads = alternate(args.runs, lambda side, i: flood_bridge(sides[side][0], host, n))
    print("flood without tmux, %d MB per run, %d alternating runs, load %s -> %s (1-min during: %s):" % (
        args.mb, args.runs, load0, load(), spread(loads)))
    compare_row("MB/s", got, lambda r: r["rate"], 1e-6, "%.0f")
    compare_row("bridge CPU ms per MiB", got, lambda r: per_mib(r, "bridge_cpu"), better="lower")
    compare_row("WebSocket messages", got, lambda r: r["reads"], fmt="%.0f", better="lower")


def compare_echo(host, sides, args):
    load0 = load()

    def run(side, i):
        s = bridge_echo(sides[side][0], host, args.keys)
        return {"p50": statistics.median(s), "p99": percentile(s, 0.99)}
    got, loads = alternate(args.runs, run)
    print("keystroke echo, %d keys per run, %d alternating runs, load %s -> %s (1-min during: %s):" % (
        args.keys, args.runs, load0, load(), spread(loads)))
    compare_row("echo p50, ms", got, lambda r: r["p50"], 1000, "%.3f", better="lower")
    compare_row("echo p99, ms", got, lambda r: r["p99"], 1000, "%.3f", better="lower")


def compare_memory(lab, hosts, binaries, args):
    for stalled in (False, True):
        load0 = load()
        got, loads = alternate(args.runs, lambda side, i: stream_memory(lab, hosts, args.streams, stalled,
                                                                        binaries[side]))
        print("memory per stream, %s, %d streams in a fresh bridge, %d alternating runs, load %s -> %s "
              "(1-min during: %s):" % ("stalled flood" if stalled else "idle", args.streams, args.runs, load0,
                                       load(), spread(loads)))
        compare_row("bridge KiB per stream", got, lambda r: r[0], fmt="%.0f", better="lower")
        compare_row("bridge + ssh KiB per stream", got, lambda r: r[0] + r[1], fmt="%.0f", better="lower")


def compare(lab, hosts, args, parts):
    binaries = {"before": args.before, "after": None}
    sides = {}
    try:
        for side in SIDES:
            workdir = tempfile.mkdtemp(dir=lab.root, prefix=side)
            sides[side] = (bridge_mod.start_bridge(lab.env, workdir, binary=binaries[side]),
                           os.path.join(workdir, "ctl"))
        if "tmux" in parts:
            compare_tmux(lab, hosts[0], sides, args)
        if "flood" in parts:
            compare_flood(hosts[0], sides, args)
        if "echo" in parts:
            compare_echo(hosts[0], sides, args)
    finally:
        for b, _ in sides.values():
            b.stop()
    if "memory" in parts:
        compare_memory(lab, hosts, binaries, args)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=200, help="flood case: MB per run")
    ap.add_argument("--tmux-mb", type=int, default=40, help="tmux case: MB the pane writes per run")
    ap.add_argument("--keys", type=int, default=400)
    ap.add_argument("--streams", type=int, default=20)
    ap.add_argument("--runs", type=int, default=9, help="alternating runs of each path")
    ap.add_argument("--only", default="tmux,flood,echo,memory")
    ap.add_argument("--before", metavar="BRIDGE", help="a second bridge binary to compare with, in place of ssh -t")
    args = ap.parse_args()
    parts = set(args.only.split(","))
    lab = Lab()
    b = None
    try:
        hosts = [lab.add_host() for _ in range((args.streams + 3) // 4)]
        for h in hosts:
            h.daemon.control(mux={"herdr": FLOOD})  # tmux stays the host's own
        if args.before:
            compare(lab, hosts, args, parts)
            return
        workdir = tempfile.mkdtemp(dir=lab.root, prefix="tp")
        b = bridge_mod.start_bridge(lab.env, workdir)
        host = hosts[0]
        if "tmux" in parts:
            bench_tmux(lab, host, b, os.path.join(workdir, "ctl"), args)
        if "flood" in parts:
            bench_flood(lab, host, b, args)
        if "echo" in parts:
            bench_echo(lab, host, b, args)
        if "memory" in parts:
            bench_memory(lab, hosts, args)
    finally:
        if b is not None:
            b.stop()
        lab.close()


if __name__ == "__main__":
    main()
