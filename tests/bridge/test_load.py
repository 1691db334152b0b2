"""The bridge under load: out of descriptors, and a burst of terminal opens,
while plain requests are still answered."""

import os
import resource
import socket
import time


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

