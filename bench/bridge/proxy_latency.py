#!/usr/bin/python3
"""Latency and throughput of a request through the bridge's /hosts/ proxy
against the same request sent straight over `ssh -W`, plus the bridge's idle
memory. Run as root: /usr/bin/python3 bench/bridge/proxy_latency.py [N]"""

import http.client
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "lib"))

from zorvitest.bridge import start_bridge  # noqa: E402
from zorvitest.lab import Lab  # noqa: E402

N = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
REQUEST = b"GET /v1/version HTTP/1.1\r\nHost: 127.0.0.1:24543\r\n\r\n"


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def read_response(stream):
    length = None
    while True:
        line = stream.readline()
        if not line:
            raise EOFError
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
        if line in (b"\r\n", b"\n"):
            break
    stream.read(length or 0)


def direct(lab, host):
    p = subprocess.Popen(["ssh", "-W", "127.0.0.1:24543", host.name], env=lab.env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    times = []
    try:
        for i in range(N + 50):
            t = time.perf_counter()
            p.stdin.write(REQUEST)
            read_response(p.stdout)
            if i >= 50:
                times.append(time.perf_counter() - t)
    finally:
        p.kill()
        p.wait()
    return times


def through_bridge(bridge, host):
    c = http.client.HTTPConnection(bridge.host, bridge.port, timeout=30)
    headers = {"X-Zorvi-Bridge-Token": bridge.token}
    times = []
    for i in range(N + 50):
        t = time.perf_counter()
        c.request("GET", "/hosts/%s/v1/version" % host.target(), headers=headers)
        r = c.getresponse()
        r.read()
        assert r.status == 200
        if i >= 50:
            times.append(time.perf_counter() - t)
    c.close()
    return times


def summary(times):
    s = sorted(times)
    return {"p50_ms": 1000 * statistics.median(s), "p99_ms": 1000 * s[int(len(s) * 0.99) - 1],
            "req_per_s": len(s) / sum(s)}


def main():
    lab = Lab()
    try:
        host = lab.add_host()
        bridge = start_bridge(lab.env, lab.root)
        try:
            idle_start = rss_kib(bridge.proc.pid)
            d = summary(direct(lab, host))
            b = summary(through_bridge(bridge, host))
            time.sleep(1)
            idle_after = rss_kib(bridge.proc.pid)
        finally:
            bridge.stop()
    finally:
        lab.close()
    print("requests: %d (sequential, keep-alive)" % N)
    print("direct ssh -W : p50 %.3f ms  p99 %.3f ms  %.0f req/s" % (d["p50_ms"], d["p99_ms"], d["req_per_s"]))
    print("bridge /hosts/: p50 %.3f ms  p99 %.3f ms  %.0f req/s" % (b["p50_ms"], b["p99_ms"], b["req_per_s"]))
    print("latency ratio p50 %.2f  p99 %.2f (goal <= 1.1)" % (b["p50_ms"] / d["p50_ms"], b["p99_ms"] / d["p99_ms"]))
    print("bridge RSS idle at start %.1f MiB, after the run %.1f MiB (goal <= 8 MiB)"
          % (idle_start / 1024, idle_after / 1024))


if __name__ == "__main__":
    main()
