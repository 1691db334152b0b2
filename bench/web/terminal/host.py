#!/usr/bin/python3
"""Serves the terminal bench page through the real stack: a fixture host
(sshd in its own network namespace, the stand-in daemon, a herdr stand-in
that floods text), the bridge, and the embedded web server relaying the
page's "/gateway/" requests to the bridge. Prints one JSON line with the
page's address and the host target, then stays up until standard input
closes. Run as root by bench/web/terminal.mjs."""

import json
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tests", "lib"))

from zorvitest import bridge as bridge_mod  # noqa: E402
from zorvitest.lab import Lab  # noqa: E402

SERVE = os.path.join(ROOT, "build", "bin", "zorvi-embedded-serve")


def closed_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    page_root = sys.argv[1]
    lab = Lab()
    bridge = serve = None
    try:
        host = lab.add_host()
        host.daemon.control(mux={"herdr": os.path.join(HERE, "flood-herdr")})
        bridge = bridge_mod.start_bridge(lab.env, tempfile.mkdtemp(dir=lab.root, prefix="bridge"))
        env = dict(os.environ, ZORVI_BRIDGE_TOKEN=bridge.token)
        # no daemon on this machine: the relay sends "/gateway/" to the bridge
        serve = subprocess.Popen([SERVE, "--root", page_root, "--daemon-port", str(closed_port()),
                                  "--bridge-address", bridge.address],
                                 env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        url = json.loads(serve.stdout.readline())["url"]
        print(json.dumps({"url": url, "host": host.target(), "bridge_pid": bridge.proc.pid}), flush=True)
        sys.stdin.read()
    finally:
        if serve is not None and serve.poll() is None:
            serve.send_signal(signal.SIGTERM)
            serve.wait()
        if bridge is not None:
            bridge.stop()
        lab.close()


if __name__ == "__main__":
    main()
