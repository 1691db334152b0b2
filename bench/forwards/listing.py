#!/usr/bin/python3
"""Time of GET /v1/hosts/forwards with 50 ssh listeners on the machine (one
user tunnel holding 50 local forwards to a fixture host), against the same
outside work done straight: one lsof and 50 ps runs. The two alternate, each
run checked to see all 50 ports. Run as root:
/usr/bin/python3 bench/forwards/listing.py [runs]"""

import json
import os
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "lib"))

from zorvitest.bridge import start_bridge  # noqa: E402
from zorvitest.lab import Lab  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 9
LISTENERS = 50


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def via_bridge(bridge, ports):
    t = time.perf_counter()
    status, _, body = bridge.request("GET", "/v1/hosts/forwards")
    elapsed = time.perf_counter() - t
    seen = {f["port"] for f in json.loads(body)["forwards"]}
    assert status == 200 and set(ports) <= seen, (status, body[:200])
    return elapsed


def direct(ports):
    t = time.perf_counter()
    out = subprocess.run(["lsof", "-nP", "-a", "-iTCP", "-sTCP:LISTEN", "-Fpcn"],
                         capture_output=True, text=True).stdout
    pid, seen = 0, set()
    for line in out.splitlines():
        if line.startswith("p"):
            pid = int(line[1:])
        elif line.startswith("n") and ":" in line:
            port = int(line.rsplit(":", 1)[1].split()[0])
            if port in ports and port not in seen:
                seen.add(port)
                subprocess.run(["ps", "-p", str(pid), "-o", "command="], capture_output=True)
    elapsed = time.perf_counter() - t
    assert seen == set(ports)
    return elapsed


def main():
    lab = Lab()
    tunnel = None
    try:
        host = lab.add_host("bench-fwd", daemon=False)
        ports = free_ports(LISTENERS)
        args = [os.path.join(lab.bin_dir, "ssh"), "-o", "BatchMode=yes", "-o", "ControlMaster=no",
                "-o", "ExitOnForwardFailure=yes", "-N"]
        for p in ports:
            args += ["-L", "%d:127.0.0.1:%d" % (p, p)]
        tunnel = subprocess.Popen(args + ["--", host.name], env=lab.env, stdin=subprocess.DEVNULL)
        bridge = start_bridge(lab.env, lab.root)
        end = time.monotonic() + 15
        while time.monotonic() < end:
            try:
                via_bridge(bridge, ports)
                break
            except AssertionError:
                time.sleep(0.2)
        b_times, d_times = [], []
        for i in range(RUNS):
            pair = [lambda: b_times.append(via_bridge(bridge, ports)), lambda: d_times.append(direct(ports))]
            for f in (pair if i % 2 == 0 else pair[::-1]):
                f()
        ratios = [b / d for b, d in zip(b_times, d_times)]

        def row(name, xs, unit=1000.0, fmt="%.1f"):
            print("%-28s " % name + " / ".join(fmt % (x * unit) for x in (min(xs), statistics.median(xs), max(xs))))

        print("%d listeners, %d alternating runs, load %s" % (LISTENERS, RUNS, os.getloadavg()))
        print("%-28s min / median / max" % "")
        row("bridge listing (ms)", b_times)
        row("lsof + 50 ps straight (ms)", d_times)
        row("ratio bridge / straight", ratios, 1.0, "%.2f")
        bridge.stop()
    finally:
        if tunnel:
            tunnel.kill()
            tunnel.wait()
        lab.close()


if __name__ == "__main__":
    main()
