"""Process lookups through /proc and ip netns, and careful killing."""

import os
import signal
import subprocess
import time


class Proc:
    def __init__(self, pid):
        self.pid = pid
        self.comm = _read(f"/proc/{pid}/comm").strip()
        self.cmdline = [a for a in _read(f"/proc/{pid}/cmdline").split("\0") if a]
        self.ppid = 0
        for line in _read(f"/proc/{pid}/status").splitlines():
            if line.startswith("PPid:"):
                self.ppid = int(line.split()[1])

    def __repr__(self):
        return "%d(%s) %s" % (self.pid, self.comm, " ".join(self.cmdline)[:200])


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def alive(pid):
    """True while pid exists and is not a zombie."""
    st = _read(f"/proc/{pid}/stat")
    if not st:
        return False
    return st.rpartition(")")[2].split()[0] != "Z"


def rss_kib(pid):
    """Resident memory of pid in KiB (0 once it is gone)."""
    for line in _read(f"/proc/{pid}/status").splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    """CPU time (user + system) pid has used so far."""
    fields = _read(f"/proc/{pid}/stat").rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK") if fields else 0.0


def all_procs():
    out = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            p = Proc(int(name))
            if p.comm:
                out.append(p)
    return out


def netns_pids(ns):
    r = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True)
    if r.returncode != 0:
        return []
    return [int(x) for x in r.stdout.split() if x.isdigit()]


def netns_exists(ns):
    return os.path.exists("/run/netns/" + ns)


def kill_and_wait(pids, timeout=3.0):
    """SIGTERM, then SIGKILL after timeout; returns pids still alive."""
    pids = [p for p in pids if p != os.getpid()]
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for p in pids:
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            _reap_children(pids)
            pids = [p for p in pids if alive(p)]
            if not pids:
                return []
            time.sleep(0.02)
    return pids


def _reap_children(pids):
    for p in pids:
        try:
            os.waitpid(p, os.WNOHANG)
        except ChildProcessError:
            pass
