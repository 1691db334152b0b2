"""The terminal benches' real stack: a fixture host (sshd in its own network
namespace, the stand-in daemon, a herdr stand-in that floods text), the
bridge, and the embedded web server relaying "/gateway/" to the bridge."""

import contextlib
import json
import os
import signal
import socket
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
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def relay_stack(page_root=None):
    """Yields (lab, host, bridge, page URL); everything is stopped on exit.
    With no daemon on this machine the relay sends "/gateway/" to the bridge."""
    lab = Lab()
    bridge = serve = None
    try:
        host = lab.add_host()
        host.daemon.control(mux={"herdr": os.path.join(HERE, "flood-herdr")})
        bridge = bridge_mod.start_bridge(lab.env, tempfile.mkdtemp(dir=lab.root, prefix="bridge"))
        env = dict(os.environ, ZORVI_BRIDGE_TOKEN=bridge.token)
        serve = subprocess.Popen([SERVE, "--root", page_root or lab.root, "--daemon-port", str(closed_port()),
                                  "--bridge-address", bridge.address],
                                 env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        url = json.loads(serve.stdout.readline())["url"]
        yield lab, host, bridge, url
    finally:
        if serve is not None and serve.poll() is None:
            serve.send_signal(signal.SIGTERM)
            serve.wait()
        if bridge is not None:
            bridge.stop()
        lab.close()
