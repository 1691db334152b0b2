#!/usr/bin/env python3
"""Settings seed benchmark: DOMContentLoaded of the same page in zorvi-desktop
with an empty settings store, a 1 MiB and a 16 MiB seed, on one Xvfb display.

Each launch loads the page twice: the first load writes the seed into
localStorage, the reload (same launch nonce) still compiles the seed's
script but writes nothing. The page reports its navigation timing's
domContentLoadedEventEnd and how many settings it holds, which is checked
against the store. Cases alternate launch by launch, so drift hits all alike.

Usage: bench/shell/seed_load.py [--runs N]   (after `ninja -C build`)
"""
import argparse
import json
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = ROOT / os.environ.get("BUILD", "build")
sys.path.insert(0, str(ROOT / "tests" / "shell"))
import xvfb_run  # noqa: E402
from page_server import PageServer  # noqa: E402

VALUE = 256 * 1024 - 64  # just under the value limit
PAGE = """<!doctype html><title>seed</title><script>
addEventListener('load', () => setTimeout(() => {
  const nav = performance.getEntriesByType('navigation')[0];
  let settings = 0;
  for (let i = 0; i < localStorage.length; i++) if (localStorage.key(i).startsWith('zorvi.')) settings++;
  const nonce = localStorage.getItem('zorvi.desktop.launch') !== null;
  const again = sessionStorage.getItem('again') === '1';
  fetch('/report', { method: 'POST', body: JSON.stringify({ dcl: nav.domContentLoadedEventEnd, settings, nonce, again }) })
    .then(() => { if (!again) { sessionStorage.setItem('again', '1'); location.reload(); } });
}, 0));
</script><p>seed benchmark</p>"""

CASES = {"empty": 0, "1 MiB": 4, "16 MiB": 64}


def launch(env, server, url, entries):
    server.reports.clear()
    proc = subprocess.Popen([str(BUILD / "bin" / "zorvi-desktop"), "--url", url], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        first = server.wait(lambda r: not r["again"], timeout=60, what="first load")
        reload = server.wait(lambda r: r["again"], timeout=60, what="reload")
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    # The seed and the launch nonce. WebKit keeps at most about 5 MB of
    # localStorage per origin, so a larger seed stops at the quota.
    for r in (first, reload):
        fits = r["settings"] == entries + 1 or (entries * VALUE > 4_000_000 and r["settings"] > 1)
        if not (r["nonce"] and fits):
            raise RuntimeError(f"page holds {r['settings']} settings (nonce: {r['nonce']}), seeded {entries}")
    return first["dcl"], reload["dcl"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    xvfb, display = xvfb_run.start_xvfb()
    wm = xvfb_run.start_wm(display)
    server = PageServer()
    server.pages["/seed"] = PAGE
    homes = {}
    results = {name: [] for name in CASES}
    try:
        for name, entries in CASES.items():
            home = pathlib.Path(tempfile.mkdtemp(prefix="zorvi-bench-seed-"))
            data = home / ".local" / "share" / "dev.zorvi.desktop"
            data.mkdir(parents=True)
            store = {f"zorvi.bench.{i}": chr(ord("a") + i % 26) * VALUE for i in range(entries)}
            (data / "settings.json").write_text(json.dumps(store))
            homes[name] = home
        order = list(CASES)
        for run in range(args.runs):
            for name in order[run % len(order):] + order[:run % len(order)]:
                env = dict(os.environ, DISPLAY=display, HOME=str(homes[name]))
                env.pop("ZORVI_DESKTOP_URL", None)
                env.pop("XDG_DATA_HOME", None)
                results[name].append(launch(env, server, server.url("/seed"), CASES[name]))
    finally:
        server.close()
        for proc in (wm, xvfb):
            proc.terminate()
            proc.wait()
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)

    print(f"runs: {args.runs} per case; DOMContentLoaded in ms (min / median / max)")
    print(f"{'seed':<10}{'first load':>26}{'reload':>26}")
    for name, rows in results.items():
        cols = []
        for col in zip(*rows):
            cols.append(f"{min(col):7.1f} {statistics.median(col):7.1f} {max(col):7.1f}")
        print(f"{name:<10}{cols[0]:>26}{cols[1]:>26}")
    base = statistics.median(r[0] for r in results["empty"])
    added = statistics.median(r[0] for r in results["1 MiB"]) - base
    print(f"1 MiB seed adds {added:.1f} ms to the first load (goal: <= 50 ms)")


if __name__ == "__main__":
    main()
