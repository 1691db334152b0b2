#!/usr/bin/env python3
"""Shell start-up benchmark: time from launch to page loaded, and memory,
for zorvi-desktop against a minimal WebKitGTK program loading the same page,
in one run on one Xvfb display (with openbox).

"Page loaded" is when the page's load event fires: the page then fetches
/loaded from the benchmark's own loopback server, which notes the time.
Memory is taken 1 s after the load: RSS of the program's own process, and
PSS of its whole process tree (UI, web and network processes).

Usage: bench/shell/run.py [--runs N]   (after `ninja -C build`)
"""
import argparse
import http.server
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = ROOT / os.environ.get("BUILD", "build")
sys.path.insert(0, str(ROOT / "tests" / "shell"))
import xvfb_run  # noqa: E402

PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>bench</title>
<style>body{font:16px system-ui;margin:40px} .c{display:grid;grid-template-columns:repeat(4,1fr);gap:8px}
.c div{padding:12px;border:1px solid #ccc;border-radius:6px}</style></head><body>
<h1>Benchmark page</h1><div class="c">""" + b"".join(
    b"<div>cell %d</div>" % i for i in range(200)) + b"""</div>
<script>addEventListener('load', () => fetch('/loaded', { cache: 'no-store' }));</script></body></html>"""


class Server(http.server.ThreadingHTTPServer):
    loaded = None


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/loaded"):
            self.server.loaded.set()
            body = b"ok"
        else:
            body = PAGE
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def tree(pid):
    """pid and all its descendants."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout
    children = {}
    for line in out.splitlines():
        p, pp = map(int, line.split())
        children.setdefault(pp, []).append(p)
    result, queue = [], [pid]
    while queue:
        p = queue.pop()
        result.append(p)
        queue.extend(children.get(p, []))
    return result


def kib(path, key):
    try:
        for line in open(path):
            if line.startswith(key + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(argv, env, server, url):
    server.loaded = threading.Event()
    began = time.monotonic()
    proc = subprocess.Popen(argv + [url], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not server.loaded.wait(30):
            raise RuntimeError(f"{argv[0]} never loaded the page")
        load_ms = (time.monotonic() - began) * 1000
        time.sleep(1)
        rss = kib(f"/proc/{proc.pid}/status", "VmRSS")
        pss = sum(kib(f"/proc/{p}/smaps_rollup", "Pss") for p in tree(proc.pid))
        return load_ms, rss, pss
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    shell = BUILD / "bin" / "zorvi-desktop"
    minimal = BUILD / "bench" / "zorvi-bench-minimal-webkit"
    for program in (shell, minimal):
        if not program.exists():
            sys.exit(f"{program} is missing: build first (ninja -C build)")

    xvfb, display = xvfb_run.start_xvfb()
    wm = xvfb_run.start_wm(display)
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    home = tempfile.mkdtemp(prefix="zorvi-bench-")
    env = dict(os.environ, DISPLAY=display, HOME=home)
    env.pop("ZORVI_DESKTOP_URL", None)
    results = {"zorvi-desktop": [], "minimal": []}
    try:
        for _ in range(args.runs):  # interleaved, so drift hits both alike
            results["zorvi-desktop"].append(measure([str(shell), "--url"], env, server, url))
            results["minimal"].append(measure([str(minimal)], env, server, url))
    finally:
        server.shutdown()
        for proc in (wm, xvfb):
            proc.terminate()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)

    med = {name: [statistics.median(col) for col in zip(*rows)] for name, rows in results.items()}
    print(f"runs: {args.runs} each, medians")
    print(f"{'program':<16}{'launch→loaded ms':>18}{'own RSS MiB':>14}{'tree PSS MiB':>14}")
    for name, (load, rss, pss) in med.items():
        print(f"{name:<16}{load:>18.0f}{rss / 1024:>14.1f}{pss / 1024:>14.1f}")
    s, m = med["zorvi-desktop"], med["minimal"]
    print(f"{'ratio':<16}{s[0] / m[0]:>18.2f}{s[1] / m[1]:>14.2f}{s[2] / m[2]:>14.2f}   (goal: <= 1.2)")


if __name__ == "__main__":
    main()
