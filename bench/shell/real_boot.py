#!/usr/bin/python3
"""Real boot of the shell against a minimal WebKitGTK program, on one Xvfb
display (with openbox), in a network namespace of their own.

The shell is launched as a user launches it (no --url): it probes the local
daemon (the stand-in, on the namespace's 127.0.0.1:24543), starts the bridge
and its embedded web server, and shows the web client. The minimal program
(bench/shell/minimal_webkit.cpp) loads the same web client files from nginx,
which relays the daemon's routes to the same stand-in. Both are timed from
launch to the web client's first request at the daemon (the stand-in logs
each request's time; only requests with a Referer come from a page, the
shell's own probe has none).

Usage (root, after `ninja -C build`): bench/shell/real_boot.py [--runs 9]
"""
import argparse
import os
import pathlib
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = ROOT / os.environ.get("BUILD", "build")
sys.path.insert(0, str(ROOT / "tests" / "shell"))
sys.path.insert(0, str(ROOT / "tests" / "lib"))
import xvfb_run  # noqa: E402
from zorvitest.daemon import Daemon  # noqa: E402

SHELL = BUILD / "bin" / "zorvi-desktop"
MINIMAL = BUILD / "bench" / "zorvi-bench-minimal-webkit"
WEB = ROOT / "web" / "dist"
NGINX_PORT = 24600

NGINX_CONF = """worker_processes 1; daemon off; pid {work}/nginx.pid; error_log {work}/error.log;
events {{ worker_connections 256; }}
http {{ access_log off; sendfile on; include /etc/nginx/mime.types;
  map $http_upgrade $connection_upgrade {{ default upgrade; '' close; }}
  server {{ listen 127.0.0.1:{port}; root {www};
    location ~ ^/(v1|events|gateway|hosts|apps)(/|$) {{
      proxy_pass http://127.0.0.1:24543; proxy_http_version 1.1; proxy_buffering off;
      proxy_set_header Upgrade $http_upgrade; proxy_set_header Connection $connection_upgrade; }}
    location / {{ try_files $uri /index.html; }} }} }}
"""


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def in_ns(ns, argv):
    return ["ip", "netns", "exec", ns] + [str(a) for a in argv]


def page_requests(daemon):
    return [e for e in daemon.requests() if any(k.lower() == "referer" for k, _ in e["headers"])]


def first_page_request(daemon, since, limit=60):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        got = [e["time"] for e in page_requests(daemon) if e["time"] >= since]
        if got:
            return min(got)
        time.sleep(0.02)
    raise RuntimeError("no page asked the daemon anything within %d s" % limit)


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def fetch_in_ns(ns, url):
    return subprocess.run(in_ns(ns, ["curl", "-fsS", url]), capture_output=True, check=True).stdout


class Bench:
    def __init__(self, ns, display, daemon, work):
        self.ns, self.display, self.daemon, self.work = ns, display, daemon, work

    def env(self, home):
        env = dict(os.environ, DISPLAY=self.display, HOME=str(home))
        for k in ("XDG_DATA_HOME", "ZORVI_DESKTOP_URL"):
            env.pop(k, None)
        return env

    def shell(self, check=False):
        home = pathlib.Path(tempfile.mkdtemp(dir=self.work, prefix="home"))
        self.daemon.clear_log()
        began = time.time()
        proc = subprocess.Popen(in_ns(self.ns, [SHELL]), env=self.env(home), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            at = first_page_request(self.daemon, began)
            if check:
                log = (home / ".local" / "share" / "dev.zorvi.desktop" / "shell.log").read_text()
                url = [ln.split(" at ", 1)[1].strip() for ln in log.splitlines() if "embedded web app listening at" in ln]
                return fetch_in_ns(self.ns, url[0].rstrip("/") + "/index.html")
            return (at - began) * 1000
        finally:
            stop(proc)
            shutil.rmtree(home, ignore_errors=True)

    def minimal(self):
        home = pathlib.Path(tempfile.mkdtemp(dir=self.work, prefix="home"))
        self.daemon.clear_log()
        began = time.time()
        proc = subprocess.Popen(in_ns(self.ns, [MINIMAL, "http://127.0.0.1:%d/" % NGINX_PORT]), env=self.env(home),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return (first_page_request(self.daemon, began) - began) * 1000
        finally:
            stop(proc)
            shutil.rmtree(home, ignore_errors=True)


def spread(v, fmt="%.0f"):
    v = sorted(v)
    return ("min " + fmt + " / median " + fmt + " / max " + fmt) % (v[0], statistics.median(v), v[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=9)
    args = ap.parse_args()
    for p in (SHELL, MINIMAL, WEB / "index.html"):
        if not p.exists():
            sys.exit("%s is missing: build first" % p)
    if os.geteuid() != 0:
        sys.exit("needs root (network namespace)")
    work = pathlib.Path(tempfile.mkdtemp(prefix="zorvi-boot-"))
    work.chmod(0o755)  # nginx's worker runs as another user
    www = work / "www"
    shutil.copytree(WEB, www)
    for d, _, files in os.walk(www):
        os.chmod(d, 0o755)
        for f in files:
            os.chmod(os.path.join(d, f), 0o644)
    ns = "zboot-%s" % secrets.token_hex(3)
    subprocess.run(["ip", "netns", "add", ns], check=True)
    procs = []
    daemon = None
    try:
        subprocess.run(in_ns(ns, ["ip", "link", "set", "lo", "up"]), check=True)
        daemon = Daemon(str(work / "daemon"), listen=("127.0.0.1:24543",), ns=ns).start()
        (work / "nginx.conf").write_text(NGINX_CONF.format(work=work, port=NGINX_PORT, www=www))
        procs.append(subprocess.Popen(in_ns(ns, ["nginx", "-p", work, "-c", work / "nginx.conf"])))
        xvfb, display = xvfb_run.start_xvfb()
        procs += [xvfb, xvfb_run.start_wm(display)]
        bench = Bench(ns, display, daemon, work)
        for _ in range(50):
            try:
                nginx_index = fetch_in_ns(ns, "http://127.0.0.1:%d/index.html" % NGINX_PORT)
                break
            except subprocess.CalledProcessError:
                time.sleep(0.1)
        # Both sides must serve the same web client, and both must reach the daemon.
        if bench.shell(check=True) != nginx_index:
            sys.exit("the shell's embedded server and nginx serve different web clients: rebuild (npm run build, ninja)")
        bench.minimal()
        load0 = load()
        shell, minimal = [], []
        for i in range(args.runs):
            if i % 2 == 0:
                shell.append(bench.shell())
                minimal.append(bench.minimal())
            else:
                minimal.append(bench.minimal())
                shell.append(bench.shell())
            print("  run %d: shell %.0f ms, minimal %.0f ms, ratio %.2f" % (
                i + 1, shell[-1], minimal[-1], shell[-1] / minimal[-1]), flush=True)
        ratios = [s / m for s, m in zip(shell, minimal)]
        print("launch -> web client's first request, %d alternating runs, load %s -> %s:" % (args.runs, load0, load()))
        print("  zorvi-desktop (real boot)        %s ms" % spread(shell))
        print("  minimal WebKitGTK + nginx        %s ms" % spread(minimal))
        print("  ratio %s (goal <= 1.2 at the median: %s)" % (
            spread(ratios, "%.2f"), "met" if statistics.median(ratios) <= 1.2 else "NOT met"))
    finally:
        for p in reversed(procs):
            stop(p)
        if daemon is not None:
            daemon.stop()
        pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass
        subprocess.run(["ip", "netns", "del", ns])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
