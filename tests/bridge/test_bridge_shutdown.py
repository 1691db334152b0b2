"""SIGTERM while terminal streams flood: the bridge ends in time and takes
its ssh control masters, and so the remote sshd, with it."""

import os
import re
import signal
import subprocess
import time
import urllib.parse

import pytest
import websocket

from zorvitest import procs
from zorvitest.bridge import TOKEN_HEADER


def pty_path(target):
    q = {"mux": "tmux", "host": target, "muxSession": "flood"}
    return "/gateway/v1/pty?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)


@pytest.mark.parametrize("stuck_master", [False, True], ids=["answering", "one-master-stopped"])
def test_sigterm_with_eight_flooding_streams_on_two_hosts(remote_host, start_bridge, ssh_lab, stuck_master):
    hosts = [remote_host(), remote_host()]
    for h in hosts:
        h.tmux("new-session", "-d", "-s", "flood", "while :; do seq 1 200000; done")
    bridge = start_bridge()
    streams = []
    for h in hosts:
        for _ in range(4):
            streams.append(websocket.create_connection(
                bridge.ws_url(pty_path(h.target())), header=["%s: %s" % (TOKEN_HEADER, bridge.token)], timeout=20))
    for ws in streams:  # output flows on every stream
        assert ws.recv_data()[0] == websocket.ABNF.OPCODE_BINARY
    args = list(bridge.proc.args)
    control_dir = args[args.index("--control-dir") + 1]

    def master_running(h):
        check = ["ssh", "-o", "ControlPath=%s/%%C" % control_dir, "-O", "check", h.name]
        return subprocess.run(check, env=ssh_lab.env, capture_output=True).returncode == 0

    assert all(master_running(h) for h in hosts)
    stopped = None
    if stuck_master:
        # A master that cannot answer "-O exit" at all (the worst of a busy one).
        check = ["ssh", "-o", "ControlPath=%s/%%C" % control_dir, "-O", "check", hosts[0].name]
        out = subprocess.run(check, env=ssh_lab.env, capture_output=True, text=True).stderr
        stopped = int(re.search(r"pid=(\d+)", out).group(1))
        os.kill(stopped, signal.SIGSTOP)
    start = time.monotonic()
    bridge.proc.send_signal(signal.SIGTERM)
    assert bridge.proc.wait(timeout=3.5) == 0
    assert time.monotonic() - start < 3.5
    for ws in streams:
        ws.close()
    while time.monotonic() - start < 5.0 and any(h.stray_processes(("ssh", "sshd")) for h in hosts):
        time.sleep(0.1)
    if stopped is not None:
        assert not procs.alive(stopped), "the stopped master was left"
    for h in hosts:
        assert not master_running(h)
        h.assert_no_strays(kinds=("ssh", "sshd"), timeout=0)
