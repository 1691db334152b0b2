#!/usr/bin/python3
"""The bridge's /hosts/ proxy against a direct `ssh -W` to the same upstream.

Run as root: /usr/bin/python3 bench/bridge/run.py [--runs 9] [--mib 64]
[--requests 500]. It makes one fixture host (sshd in a network namespace)
and starts a fast upstream inside it (bench/bridge/upstream.py: every answer
in one send). Both paths are driven by the same client code (`Client`,
reading and writing whole buffers on file descriptors): one over a TCP
connection to the bridge, one over the pipes of an `ssh -W` child. Each
keeps its connection across requests.

Cases, each run alternating which path goes first:
  small    p50 of `requests` sequential GET /v1/version; added = bridge - direct
  get      GET of `mib` MiB; ratio = direct time / bridge time
  post     POST of `mib` MiB; ratio as for get
  clients  p50 of small GETs with 1, 4, 16 and 32 clients at once (`--clients`),
           each on its own kept connection; the direct clients are `ssh -W`
           children sharing one ssh master, as the bridge's pipes share its
           own; ratio = bridge p50 / direct p50
Every answer is checked (status, length; the first run of each big case also
the CRC-32 of the body both ways). Prints min / median / max over the runs,
the load average before and after, and whether each goal is met.

`--before BRIDGE` puts a second bridge binary (an older build) where `ssh -W`
was: the same cases then compare two bridges, "before" against this build's
"after", each with its CPU time, and print no goals."""

import argparse
import os
import random
import select
import socket
import statistics
import subprocess
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "lib"))

from zorvitest.bridge import TOKEN_HEADER, start_bridge  # noqa: E402
from zorvitest.lab import Lab  # noqa: E402
from zorvitest.procs import cpu_seconds, rss_kib  # noqa: E402

UPSTREAM_PORT = 24601
READ_SIZE = 1 << 20


class Client:
    """HTTP/1.1 over a pair of file descriptors, with large reads and whole writes."""

    def __init__(self, rfd, wfd, host, extra_head=b""):
        self.rfd, self.wfd = rfd, wfd
        self.host = host
        self.extra = extra_head
        self.pending = bytearray()
        self.scratch = bytearray(READ_SIZE)
        self.view = memoryview(self.scratch)

    def _closed_while_idle(self):
        """True when a socket's server closed the kept connection while it idled (the bridge does so once
        its head limit has passed, and the other side's run can take that long)."""
        sock = getattr(self, "sock", None)
        if sock is None or self.pending or not select.select([sock], [], [], 0)[0]:
            return False
        try:
            return sock.recv(1, socket.MSG_PEEK) == b""
        except ConnectionError:
            return True

    def _write(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self.wfd, view)
            view = view[n:]

    def _fill(self):
        n = os.readv(self.rfd, [self.view])
        if n == 0:
            raise EOFError("connection closed")
        return n

    def request(self, method, path, body=b"", crc=False):
        """Sends one request; returns (status, head fields, body length, body CRC or None)."""
        if self._closed_while_idle():
            self.sock.close()
            self.sock = self.dial()
            self.rfd = self.wfd = self.sock.fileno()
        head = b"%s %s HTTP/1.1\r\nHost: %s\r\n%s" % (method, path, self.host, self.extra)
        if body:
            head += b"Content-Length: %d\r\n" % len(body)
        self._write(head + b"\r\n")
        if body:
            self._write(body)
        while b"\r\n\r\n" not in self.pending:
            n = self._fill()
            self.pending += self.view[:n]
        end = self.pending.index(b"\r\n\r\n") + 4
        lines = bytes(self.pending[:end]).decode("latin-1").split("\r\n")
        del self.pending[:end]
        status = int(lines[0].split(" ")[1])
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name:
                fields[name.strip().lower()] = value.strip()
        length = int(fields["content-length"])
        got = min(length, len(self.pending))
        check = zlib.crc32(self.pending[:got]) if crc else None
        small = bytes(self.pending[:got])
        del self.pending[:got]
        while got < length:
            n = self._fill()
            take = min(n, length - got)
            if crc:
                check = zlib.crc32(self.view[:take], check)
            elif length <= READ_SIZE:
                small += self.view[:take]
            got += take
            if take < n:
                self.pending += self.view[take:n]
        return status, fields, got, check, small


def direct_client(lab, host, master=None):
    share = ["-o", "ControlPath=%s" % master, "-o", "ControlMaster=no"] if master else []
    proc = subprocess.Popen(["ssh", *share, "-W", "127.0.0.1:%d" % UPSTREAM_PORT, host.name], env=lab.env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    return proc, Client(proc.stdout.fileno(), proc.stdin.fileno(), b"127.0.0.1:%d" % UPSTREAM_PORT)


def bridge_client(bridge, target):
    """A client on its own kept connection to the bridge (client.sock), dialled again when the bridge closed it."""
    def dial():
        sock = socket.create_connection((bridge.host, bridge.port))
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock

    sock = dial()
    client = Client(sock.fileno(), sock.fileno(), b"%s:%d" % (bridge.host.encode(), bridge.port),
                    b"%s: %s\r\n" % (TOKEN_HEADER.encode(), bridge.token.encode()))
    client.prefix = b"/hosts/%s" % target.encode()
    client.sock, client.dial = sock, dial
    return client


def path_of(client, path):
    return getattr(client, "prefix", b"") + path


def small_p50(client, n):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        status, _, _, _, body = client.request(b"GET", path_of(client, b"/v1/version"))
        times.append(time.perf_counter() - t)
        if status != 200 or body != b'{"version":"0.5.0"}':
            raise SystemExit("bench void: small GET answered %d %r" % (status, body))
    return statistics.median(times)


def concurrent_p50(clients, n):
    """Every client in its own thread, `n` small GETs each, all at once; p50 of all request times."""
    times, errors = [], []
    start = threading.Barrier(len(clients))

    def run(c):
        try:
            start.wait()
            for _ in range(n):
                t = time.perf_counter()
                status, _, _, _, body = c.request(b"GET", path_of(c, b"/v1/version"))
                times.append(time.perf_counter() - t)
                if status != 200 or body != b'{"version":"0.5.0"}':
                    raise RuntimeError("answered %d %r" % (status, body))
        except Exception as e:  # noqa: BLE001 - voids the bench below
            start.abort()
            errors.append(e)

    threads = [threading.Thread(target=run, args=(c,)) for c in clients]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise SystemExit("bench void: concurrent small GET: %s" % errors[0])
    return statistics.median(times)


def start_master(lab, host, path):
    """One ssh master for the direct clients to share, as the bridge shares its own."""
    subprocess.run(["ssh", "-o", "ControlMaster=yes", "-o", "ControlPath=%s" % path, "-o", "ControlPersist=yes",
                    "-f", "-N", host.name], env=lab.env, check=True, timeout=60)


def stop_master(lab, host, path):
    subprocess.run(["ssh", "-o", "ControlPath=%s" % path, "-O", "exit", host.name], env=lab.env,
                   capture_output=True, timeout=30)


def big_get(client, size, expect_crc=None):
    t = time.perf_counter()
    status, _, got, crc, _ = client.request(b"GET", path_of(client, b"/big"), crc=expect_crc is not None)
    took = time.perf_counter() - t
    if status != 200 or got != size or (expect_crc is not None and crc != expect_crc):
        raise SystemExit("bench void: GET /big answered %d, %d bytes, crc %s" % (status, got, crc))
    return took


def big_post(client, payload, expect_crc=None):
    path = b"/upload?crc=1" if expect_crc is not None else b"/upload"
    t = time.perf_counter()
    status, _, _, _, body = client.request(b"POST", path_of(client, path), body=payload)
    took = time.perf_counter() - t
    want = b'{"length":%d,"crc":%d}' % (len(payload), expect_crc or 0)
    if status != 200 or body != want:
        raise SystemExit("bench void: POST /upload answered %d %r" % (status, body))
    return took


def concurrent_case(lab, host, master, bridge, target, args, before=None):
    """p50 of small GETs with k clients at once, per k: {k: {"direct": [...], "bridge": [...], "load": [...]}}.
    With a `before` bridge, its clients take the direct side's place."""
    out = {}
    for k in [int(x) for x in args.clients.split(",")]:
        procs, kept = [], []
        try:
            direct = []
            for _ in range(k):
                if before:
                    c = bridge_client(before, target)
                    kept.append(c)
                else:
                    proc, c = direct_client(lab, host, master)
                    procs.append(proc)
                direct.append(c)
            through = []
            for _ in range(k):
                c = bridge_client(bridge, target)
                kept.append(c)
                through.append(c)
            sides = {"direct": direct, "bridge": through}
            for side in sides.values():
                concurrent_p50(side, 5)
            times = {"direct": [], "bridge": [], "load": []}
            for i in range(args.runs):
                order = ["direct", "bridge"] if i % 2 == 0 else ["bridge", "direct"]
                for side in order:
                    times[side].append(concurrent_p50(sides[side], args.client_requests))
                times["load"].append(os.getloadavg()[0])
            out[k] = times
            print("load after %d clients: %s" % (k, loadavg()), flush=True)
        finally:
            for c in kept:
                c.sock.close()
            for p in procs:
                p.kill()
                p.wait()
    return out


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def spread(values, fmt="%.2f"):
    return " / ".join(fmt % v for v in (min(values), statistics.median(values), max(values)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--requests", type=int, default=500)
    ap.add_argument("--only", choices=["small", "get", "post", "clients"])
    ap.add_argument("--clients", default="1,4,16,32", help="client counts for the concurrent case")
    ap.add_argument("--client-requests", type=int, default=100, help="small GETs per client per run")
    ap.add_argument("--before", metavar="BRIDGE", help="a second bridge binary to compare with, in place of ssh -W")
    args = ap.parse_args()
    # The "direct" side is the before-bridge when comparing two bridges.
    name = {"direct": "before", "bridge": "after"} if args.before else {"direct": "direct", "bridge": "bridge"}
    size = args.mib << 20
    payload = random.Random(23).randbytes(size)
    payload_crc = zlib.crc32(payload)
    pattern_crc = zlib.crc32(random.Random(22).randbytes(size))

    lab = Lab()
    upstream = None
    before = None
    procs = []
    try:
        host = lab.add_host(daemon=False)
        upstream = subprocess.Popen(["ip", "netns", "exec", host.ns, sys.executable,
                                     os.path.join(HERE, "upstream.py"), str(UPSTREAM_PORT), str(size)],
                                    stdout=subprocess.PIPE, text=True)
        if upstream.stdout.readline().strip() != "ready":
            raise SystemExit("upstream did not start")
        bridge = start_bridge(lab.env, lab.root)
        try:
            rss_start = rss_kib(bridge.proc.pid)
            target = host.target(daemon_port=UPSTREAM_PORT)
            if args.before:
                before = start_bridge(lab.env, os.path.join(lab.root, "before"), binary=args.before)
                rss_before_start = rss_kib(before.proc.pid)
                direct = bridge_client(before, target)
            else:
                proc, direct = direct_client(lab, host)
                procs.append(proc)
            through = bridge_client(bridge, target)
            sides = {"direct": direct, "bridge": through}
            # Warm-up, and the bytes checked whole once on each path.
            for side, c in sides.items():
                try:
                    small_p50(c, 50)
                    if args.only in (None, "get"):
                        big_get(c, size, pattern_crc)
                    if args.only in (None, "post"):
                        big_post(c, payload, payload_crc)
                except (EOFError, OSError) as e:
                    raise SystemExit("bench void: %s path, warm-up: %s" % (name[side], e))
            cases = [args.only] if args.only else ["small", "get", "post", "clients"]
            work = {"small": lambda c: small_p50(c, args.requests),
                    "get": lambda c: big_get(c, size),
                    "post": lambda c: big_post(c, payload)}
            results = {}
            print("load before: %s" % loadavg())
            for case in [c for c in cases if c != "clients"]:
                times = {"direct": [], "bridge": [], "bridge_cpu": [], "direct_cpu": [], "load": []}
                pids = {"bridge": bridge.proc.pid, "direct": before.proc.pid if before else None}
                for i in range(args.runs):
                    order = ["direct", "bridge"] if i % 2 == 0 else ["bridge", "direct"]
                    for side in order:
                        cpu = cpu_seconds(pids[side]) if pids[side] else 0
                        try:
                            times[side].append(work[case](sides[side]))
                        except (EOFError, OSError) as e:
                            raise SystemExit("bench void: %s path, %s: %s" % (name[side], case, e))
                        if pids[side]:
                            times[side + "_cpu"].append(cpu_seconds(pids[side]) - cpu)
                    times["load"].append(os.getloadavg()[0])
                results[case] = times
                print("load after %s: %s" % (case, loadavg()), flush=True)
            if "clients" in cases:
                master = os.path.join(lab.root, "bm")
                start_master(lab, host, master)
                try:
                    results["clients"] = concurrent_case(lab, host, master, bridge, target, args, before)
                finally:
                    stop_master(lab, host, master)
            rss_after = rss_kib(bridge.proc.pid)
            if before:
                rss_before_after = rss_kib(before.proc.pid)
                direct.sock.close()
            through.sock.close()
        finally:
            bridge.stop()
            if before:
                before.stop()
    finally:
        for p in procs:
            p.kill()
            p.wait()
        if upstream:
            upstream.kill()
            upstream.wait()
        lab.close()

    report(results, args, name, size)
    if before:
        print("before-bridge RSS at start %.1f MiB, after the runs %.1f MiB"
              % (rss_before_start / 1024, rss_before_after / 1024))
    print("%s RSS at start %.1f MiB, after the runs %.1f MiB" % (name["bridge"], rss_start / 1024, rss_after / 1024))
    print("load at the end: %s" % loadavg())


def report(results, args, name, size):
    """Per case both sides' spread and the per-pair ratio; goals only against ssh -W."""
    goals = not args.before
    d_, b_ = name["direct"], name["bridge"]
    print("runs: %d, alternating; %d MiB bodies; %d requests per small run" % (args.runs, args.mib, args.requests))
    for case, times in results.items():
        if case != "clients":
            print("%s: load during the runs %s" % (case, spread(times["load"], "%.1f")))
    if "small" in results:
        d, b = results["small"]["direct"], results["small"]["bridge"]
        added = [(y - x) * 1000 for x, y in zip(d, b)]
        print("small GET p50, ms      %s %s   %s %s" % (d_, spread([x * 1000 for x in d], "%.3f"),
                                                     b_, spread([x * 1000 for x in b], "%.3f")))
        print("  %s - %s p50, ms (per pair) %s" % (b_, d_, spread(added, "%.3f")))
        print("  ratio %s/%s (per pair) %s" % (b_, d_, spread([y / x for x, y in zip(d, b)])))
        if goals:
            print("  goal <= 0.1 ms added at the median: %s" % ("met" if statistics.median(added) <= 0.1 else "NOT met"))
        for side in ("direct", "bridge"):
            if results["small"][side + "_cpu"]:
                print("  %s CPU per request, us %s"
                      % (name[side], spread([c * 1e6 / args.requests for c in results["small"][side + "_cpu"]], "%.0f")))
    for k, times in results.get("clients", {}).items():
        d, b = times["direct"], times["bridge"]
        ratio = [y / x for x, y in zip(d, b)]
        print("%2d clients small GET p50, ms  %s %s   %s %s   ratio %s/%s %s   load %s"
              % (k, d_, spread([x * 1000 for x in d], "%.3f"), b_, spread([x * 1000 for x in b], "%.3f"), b_, d_,
                 spread(ratio), spread(times["load"], "%.1f")))
        if goals:
            print("  goal <= 1.3 at the median: %s" % ("met" if statistics.median(ratio) <= 1.3 else "NOT met"))
    for case in ("get", "post"):
        if case not in results:
            continue
        d, b = results[case]["direct"], results[case]["bridge"]
        ratio = [x / y for x, y in zip(d, b)]
        print("%-4s %d MiB, MB/s        %s %s   %s %s" % (
            case.upper(), args.mib, d_, spread([size / 1e6 / x for x in d], "%.0f"),
            b_, spread([size / 1e6 / x for x in b], "%.0f")))
        print("  throughput ratio %s/%s (per pair) %s" % (b_, d_, spread(ratio)))
        if goals:
            print("  goal >= 0.8 at the median: %s" % ("met" if statistics.median(ratio) >= 0.8 else "NOT met"))
        for side in ("direct", "bridge"):
            if results[case][side + "_cpu"]:
                print("  %s CPU per transfer, ms %s"
                      % (name[side], spread([c * 1000 for c in results[case][side + "_cpu"]], "%.0f")))

if __name__ == "__main__":
    main()
