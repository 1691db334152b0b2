"""The bridge's command line, run against the real binary."""

import os
import socket
import subprocess
import time

import pytest

from zorvitest.paths import BRIDGE_BIN

TOKEN = "ab" * 32


def run_bridge(args, env_token=None, timeout=5):
    env = {k: v for k, v in os.environ.items() if k != "ZORVI_BRIDGE_TOKEN"}
    if env_token is not None:
        env["ZORVI_BRIDGE_TOKEN"] = env_token
    p = subprocess.Popen([BRIDGE_BIN] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env, text=True)
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.terminate()
        out, err = p.communicate()
        return "running", out, err
    return p.returncode, out, err


@pytest.fixture
def busy_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen()
    yield s.getsockname()[1]
    s.close()


@pytest.mark.parametrize("args,env_token,code,stdout,stderr_has", [
    (["-h"], None, 0, "", "-listen string"),
    (["--help"], None, 0, "", "per-launch proxy token"),
    ([], None, 2, "", "--token is required"),
    (["--token="], TOKEN, 2, "", "--token is required"),
    (["--bogus"], None, 2, "", "flag provided but not defined: -bogus"),
    (["--token"], None, 2, "", "flag needs an argument: -token"),
    (["--token", TOKEN, "--listen", "0.0.0.0:0"], None, 2, "", "desktop bridge must listen on loopback"),
    (["--token", TOKEN, "--listen=:0"], None, 2, "", "desktop bridge must listen on loopback"),
    (["--token", TOKEN, "--listen", "127.0.0.1:notaport"], None, 1, "", "listen tcp 127.0.0.1:notaport"),
    (["--token", TOKEN, "--listen", "192.0.2.1:0"], None, 1, "", "cannot assign requested address"),
])
def test_exit_codes_and_messages(bridge_binary, args, env_token, code, stdout, stderr_has):
    got_code, out, err = run_bridge(args, env_token)
    assert (got_code, out) == (code, stdout), err
    assert stderr_has in err
    if code == 2 and "flag" in stderr_has:
        assert "Usage of" in err and "SSH ControlPath directory override" in err


def test_port_in_use_fails_with_1(bridge_binary, busy_port):
    code, out, err = run_bridge(["--token", TOKEN, "--listen", "127.0.0.1:%d" % busy_port])
    assert (code, out) == (1, "")
    assert "address already in use" in err.lower() or "address in use" in err.lower()


@pytest.mark.parametrize("listen,prefix", [("127.0.0.1:0", '{"address":"127.0.0.1:'),
                                           ("[::1]:0", '{"address":"[::1]:')])
def test_startup_line_then_sigterm_exits_0(bridge_binary, listen, prefix, tmp_path):
    env = {k: v for k, v in os.environ.items()}
    env["ZORVI_BRIDGE_TOKEN"] = TOKEN
    p = subprocess.Popen([BRIDGE_BIN, "--listen", listen, "--control-dir", str(tmp_path / "c")],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    try:
        line = p.stdout.readline()
        assert line.startswith(prefix) and line.endswith("}\n") and " " not in line
        # The token never stays in the bridge's environment.
        with open("/proc/%d/environ" % p.pid, "rb") as f:
            assert TOKEN.encode() not in f.read()
        p.terminate()
        assert p.wait(timeout=3.5) == 0
        assert p.stdout.read() == ""
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def test_bridge_ends_when_its_owner_dies_without_stopping_it(bridge_binary, tmp_path):
    # The owner is killed outright, as a crashed shell would be.
    pidfile = tmp_path / "bridge.pid"
    owner = subprocess.Popen(
        ["sh", "-c", 'ZORVI_BRIDGE_TOKEN=%s "$0" --control-dir "$1" & echo $! > "$2"; wait'
         % TOKEN, BRIDGE_BIN, str(tmp_path / "c"), str(pidfile)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and not (pidfile.exists() and pidfile.read_text().strip()):
        time.sleep(0.05)
    pid = int(pidfile.read_text())
    time.sleep(0.3)
    owner.kill()
    owner.wait()
    def gone():
        try:
            with open("/proc/%d/status" % pid) as f:
                return "\nState:\tZ" in f.read()
        except FileNotFoundError:
            return True

    deadline = time.monotonic() + 3.5
    while time.monotonic() < deadline and not gone():
        time.sleep(0.05)
    assert gone(), "bridge outlived its owner"
