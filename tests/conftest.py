"""Fixtures every integration test may use.

ssh_lab          one ssh world (client key, known_hosts, config, ssh wrapper)
remote_host      factory: remote_host(name=None, daemon=True, daemon_ports=(), daemon_args=(), env=None)
start_bridge     factory: start_bridge(token=DEFAULT_TOKEN, extra_args=(), token_via="env",
                          control_dir=True, timeout=30.0); skips when the bridge is not built
bridge_binary    path of build/bin/zorvi-desktop-bridge; skips when missing
hook_daemon      factory: hook_daemon(listen=("127.0.0.1:0",), ns=None, extra_args=()) -> started Daemon
host             one fixture host with its stand-in daemon (remote_host())
bridge           one bridge started with the default token (start_bridge())

Waiting: zorvitest.wait_for(cond, timeout, what), never a fixed sleep.
HTTP to a stand-in daemon: zorvitest.daemon_http (call, call_json, ok_json, next_with).
"""

import os
import shutil
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))

from zorvitest import bridge as bridge_mod  # noqa: E402
from zorvitest.daemon import Daemon  # noqa: E402
from zorvitest.lab import Lab, collect_garbage  # noqa: E402
from zorvitest.paths import BRIDGE_BIN  # noqa: E402

BRIDGE_MISSING = "zorvi-desktop-bridge is not built (%s missing)" % BRIDGE_BIN


def _lab_unavailable():
    if os.geteuid() != 0:
        return "fixture hosts need root (ip netns)"
    for tool in ("ip", "ssh-keygen", "/usr/sbin/sshd", "/usr/bin/ssh", "tmux"):
        if shutil.which(tool) is None:
            return "fixture hosts need %s (run scripts/setup)" % tool
    return None


def pytest_sessionstart(session):
    if os.geteuid() == 0 and shutil.which("ip"):
        collect_garbage()


@pytest.fixture
def ssh_lab():
    why = _lab_unavailable()
    if why:
        pytest.skip(why)
    lab = Lab()
    try:
        yield lab
    finally:
        lab.close()


@pytest.fixture
def remote_host(ssh_lab):
    def make(name=None, **kw):
        return ssh_lab.add_host(name, **kw)
    return make


@pytest.fixture
def bridge_binary():
    if not os.access(BRIDGE_BIN, os.X_OK):
        pytest.skip(BRIDGE_MISSING)
    return BRIDGE_BIN


@pytest.fixture
def start_bridge(ssh_lab):
    started = []

    def start(token=bridge_mod.DEFAULT_TOKEN, extra_args=(), **kw):
        if not os.access(BRIDGE_BIN, os.X_OK):
            pytest.skip(BRIDGE_MISSING)
        b = bridge_mod.start_bridge(ssh_lab.env, ssh_lab.root, token=token,
                                    extra_args=extra_args, **kw)
        started.append(b)
        return b

    try:
        yield start
    finally:
        for b in started:
            b.stop()


@pytest.fixture
def hook_daemon():
    started = []

    def start(listen=("127.0.0.1:0",), ns=None, extra_args=()):
        # Short folder: it holds the daemon's unix socket.
        d = Daemon(tempfile.mkdtemp(prefix="zd-", dir="/tmp"), listen=listen, ns=ns,
                   extra_args=extra_args)
        started.append(d)
        return d.start()

    try:
        yield start
    finally:
        for d in started:
            d.stop()
            shutil.rmtree(d.state_dir, ignore_errors=True)


@pytest.fixture
def host(remote_host):
    return remote_host()


@pytest.fixture
def bridge(start_bridge):
    return start_bridge()
