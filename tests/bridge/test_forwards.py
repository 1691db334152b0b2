"""Port forwards through real ssh control masters to fixture hosts, the
forwards file, the tunnel listing with the user's own ssh tunnels, and
tunnel names."""

import json
import os
import signal
import socket
import stat
import subprocess
import threading
import time
import urllib.parse
import urllib.request

import pytest
import websocket

from zorvitest import procs, wait_for
from zorvitest.ports import free_port, port_bound
from zorvitest.bridge import TOKEN_HEADER


@pytest.fixture
def remote_server(host):
    """An HTTP server on the host's own 127.0.0.1:port, answering its port."""
    procs = []

    def start(port, on=None):
        on = on or host
        script = ("import http.server,sys\n"
                  "class H(http.server.BaseHTTPRequestHandler):\n"
                  "  def do_GET(self):\n"
                  "    b=b'remote %d'\n"
                  "    self.send_response(200);self.send_header('Content-Length',str(len(b)));"
                  "self.end_headers();self.wfile.write(b)\n"
                  "  def log_message(self,*a): pass\n"
                  "http.server.HTTPServer(('127.0.0.1',%d),H).serve_forever()\n") % (port, port)
        p = subprocess.Popen(["ip", "netns", "exec", on.ns, "/usr/bin/python3", "-c", script])
        procs.append(p)
        wait_for(lambda: _listening_in(on, port), what="remote server")
        return p

    yield start
    for p in procs:
        p.kill()
        p.wait()


def _listening_in(host, port):
    out = host.run(["ss", "-Hltn", "sport = :%d" % port], check=False).stdout
    return str(port) in out


def forwards_file(bridge_dir):
    return os.path.join(bridge_dir, "ctl", "forwards.json")


def listing(bridge):
    status, _, body = bridge.request("GET", "/v1/hosts/forwards")
    assert status == 200, body
    return json.loads(body)["forwards"]


def test_forward_reaches_the_remote_port_and_unforward_frees_it(host, ssh_lab, start_bridge, remote_server):
    port = free_port()
    remote_server(port)
    b = start_bridge()
    status, _, body = b.request("POST", "/v1/hosts/forward", body={"host": host.name, "ports": [port]})
    assert (status, json.loads(body)) == (200, {"ok": True})

    with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=10) as r:
        assert r.read() == b"remote %d" % port
    path = forwards_file(ssh_lab.root)
    with open(path) as f:
        assert f.read() == '{"%s":[%d]}' % (host.name, port)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    assert {"host": host.name, "port": port} in listing(b)

    # Asking again only checks the master: the port stays forwarded.
    status, _, body = b.request("POST", "/gateway/v1/hosts/forward", body={"host": host.name, "ports": [port]})
    assert status == 200, body

    status, _, body = b.request("POST", "/v1/hosts/unforward", body={"host": host.name, "port": port})
    assert (status, json.loads(body)) == (200, {"ok": True})
    assert not port_bound(port)
    with open(path) as f:
        assert f.read() == "{}"
    assert all(f["port"] != port for f in listing(b))
    b.stop()
    assert not os.path.exists(path)
    host.assert_no_strays()


def test_local_port_in_use_is_refused_and_the_file_is_unchanged(host, ssh_lab, start_bridge):
    port = free_port()
    b = start_bridge()
    with socket.socket() as busy:
        busy.bind(("127.0.0.1", port))
        busy.listen(1)
        status, _, body = b.request("POST", "/v1/hosts/forward", body={"host": host.name, "ports": [port]})
    assert status == 502
    assert json.loads(body)["error"] == (
        "can't tunnel the remote :%d here \u2014 local port %d is already in use; "
        "stop whatever is listening on it and retry" % (port, port))
    assert not os.path.exists(forwards_file(ssh_lab.root))
    b.stop()
    host.assert_no_strays()


@pytest.mark.parametrize("body", [
    {"ports": [3000]},
    {"host": "HOST", "ports": []},
    {"host": "HOST", "ports": list(range(3000, 3017))},
    {"host": "HOST", "ports": [0]},
    {"host": "HOST", "ports": [65536]},
    b'{"host":"HOST","ports":[3000.5]}',
    {"host": "HOST", "ports": [2 ** 32 + 3000]},
    b'{"host":"HOST","ports":[30',
    {"host": "bad host;touch x", "ports": [3000]},
    {"host": "HOST", "ports": "3000"},
], ids=["no-host", "none", "seventeen", "zero", "too-big", "fraction", "wraps-32-bits", "broken",
        "bad-host", "not-a-list"])
def test_bad_forward_bodies_are_refused_before_any_ssh(host, ssh_lab, start_bridge, body):
    b = start_bridge()
    if isinstance(body, dict):
        body = json.dumps(body)
    else:
        body = body.decode()
    status, _, data = b.request("POST", "/v1/hosts/forward", body=body.replace("HOST", host.name).encode(),
                                headers={"Content-Type": "application/json"})
    assert status == 400, data
    assert set(json.loads(data)) == {"error"}
    assert host.ssh_clients() == []
    assert not os.path.exists(forwards_file(ssh_lab.root))


def test_methods_and_unforward_errors(host, start_bridge):
    b = start_bridge()
    assert b.request("GET", "/v1/hosts/forward")[0] == 405
    assert b.request("POST", "/v1/hosts/forwards")[0] == 405
    assert b.request("GET", "/v1/hosts/unforward")[0] == 405
    cases = [
        ({"port": 0, "host": host.name}, "invalid port 0"),
        ({"port": 3000}, "need a valid ssh host or the tunnel's pid"),
        ({"port": 3000, "host": "bad host"}, "need a valid ssh host or the tunnel's pid"),
        ("{", "invalid JSON body"),
    ]
    for body, text in cases:
        status, _, data = b.request("POST", "/v1/hosts/unforward",
                                    body=body if isinstance(body, dict) else body.encode())
        assert (status, json.loads(data)["error"]) == (400, text), body


def start_user_tunnel(ssh_lab, host, port):
    p = subprocess.Popen([os.path.join(ssh_lab.bin_dir, "ssh"), "-o", "BatchMode=yes",
                          "-o", "ControlMaster=no", "-o", "ExitOnForwardFailure=yes", "-N",
                          "-L", "%d:127.0.0.1:%d" % (port, port), "--", host.name],
                         env=ssh_lab.env, stdin=subprocess.DEVNULL)
    wait_for(lambda: port_bound(port), what="the user's tunnel")
    return p


def test_user_tunnel_is_listed_with_its_name_and_stopped_by_pid(host, ssh_lab, start_bridge, tmp_path):
    home = tmp_path / "home"
    (home / ".ssh").mkdir(parents=True)
    (home / ".ssh" / "config").write_text("Host friendly-box\n  HostName %s\n" % host.name.upper())
    port = free_port()
    tunnel = start_user_tunnel(ssh_lab, host, port)
    try:
        # No tailscale on PATH here: the name comes from the ssh config alone.
        b = start_bridge(env_update={"HOME": str(home)})
        rows = [f for f in listing(b) if f["port"] == port]
        ssh_pid = tunnel.pid
        # The wrapper execs ssh, so the tunnel's pid is the wrapper's.
        assert rows == [{"host": host.name, "port": port, "pid": ssh_pid, "name": "friendly-box"}]

        status, _, data = b.request("POST", "/v1/hosts/unforward", body={"port": port, "pid": os.getpid()})
        assert (status, json.loads(data)["error"]) == (
            400, "pid %d is not an ssh tunnel listening on port %d" % (os.getpid(), port))
        assert tunnel.poll() is None

        status, _, data = b.request("POST", "/v1/hosts/unforward", body={"port": port, "pid": ssh_pid})
        assert (status, json.loads(data)) == (200, {"ok": True})
        assert tunnel.wait(5) is not None
        assert not port_bound(port)
    finally:
        if tunnel.poll() is None:
            tunnel.kill()
        tunnel.wait()
    b.stop()
    host.assert_no_strays()


def test_a_new_bridge_takes_back_only_forwards_still_bound(host, ssh_lab, start_bridge):
    kept, cancelled = free_port(), free_port()
    first = start_bridge()
    status, _, body = first.request("POST", "/v1/hosts/forward", body={"host": host.name, "ports": [kept, cancelled]})
    assert status == 200, body
    first.proc.send_signal(signal.SIGKILL)
    first.proc.wait()

    ctl = os.path.join(ssh_lab.root, "ctl")
    spec = "127.0.0.1:%d:127.0.0.1:%d" % (cancelled, cancelled)
    r = ssh_lab.ssh("-o", "ControlPath=%s/%%C" % ctl, "-O", "cancel", "-L", spec, "--", host.name)
    assert r.returncode == 0, r.stderr
    wait_for(lambda: not port_bound(cancelled), what="the cancelled forward")

    second = start_bridge()
    assert [f for f in listing(second) if f["host"] == host.name] == [{"host": host.name, "port": kept}]
    second.stop()  # ends the master it took back
    wait_for(lambda: not port_bound(kept), what="the master's end")
    host.assert_no_strays()


def test_tailscale_runs_once_across_listings_and_names_the_host(host, ssh_lab, start_bridge, tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    runs = tmp_path / "runs"
    fake = bin_dir / "tailscale"
    fake.write_text("#!/bin/sh\necho run >> '%s'\n"
                    "echo '{\"Self\":{\"HostName\":\"ts-name\",\"DNSName\":\"%s.tail.ts.net.\"}}'\n"
                    % (runs, host.name))
    fake.chmod(0o755)
    port = free_port()
    b = start_bridge(env_update={"PATH": str(bin_dir) + os.pathsep + ssh_lab.env["PATH"],
                                 "HOME": str(tmp_path)})
    status, _, body = b.request("POST", "/v1/hosts/forward", body={"host": host.name, "ports": [port]})
    assert status == 200, body
    for _ in range(10):
        assert {"host": host.name, "port": port, "name": "ts-name"} in listing(b)
    assert runs.read_text().count("run") == 1
    b.stop()
    host.assert_no_strays()


def open_terminal(bridge, host, session="main"):
    q = {"mux": "tmux", "host": host.target(), "muxSession": session}
    path = "/gateway/v1/pty?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)
    return websocket.create_connection(bridge.ws_url(path), header=["%s: %s" % (TOKEN_HEADER, bridge.token)],
                                       timeout=20)


def in_threads(*calls):
    """Runs the calls at once; their results in order."""
    results = [None] * len(calls)
    barrier = threading.Barrier(len(calls))

    def run(i, call):
        barrier.wait()
        results[i] = call()

    threads = [threading.Thread(target=run, args=(i, c)) for i, c in enumerate(calls)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def master_pid(ssh_lab, host):
    ctl = os.path.join(ssh_lab.root, "ctl")
    r = ssh_lab.ssh("-o", "ControlPath=%s/%%C" % ctl, "-O", "check", "--", host.name)
    assert r.returncode == 0, r.stderr
    return int(r.stderr.split("pid=")[1].split(")")[0])


@pytest.mark.parametrize("rival", ["second-name-of-the-host", "first-terminal-stream"])
def test_a_forward_racing_another_first_use_of_its_socket_leaves_no_ssh(host, ssh_lab, start_bridge, remote_server,
                                                                       rival):
    host.tmux("new-session", "-d", "-s", "main")
    port, other = free_port(), free_port()
    remote_server(port)
    b = start_bridge()

    def forward(target, p):
        return lambda: b.request("POST", "/v1/hosts/forward", body={"host": target, "ports": [p]})[:3:2]

    if rival == "second-name-of-the-host":
        # "root@host" and "host" are two targets but one control socket.
        rival_call = forward(host.target(user="root"), other)
    else:
        rival_call = lambda: open_terminal(b, host)  # noqa: E731
    done, rival_result = in_threads(forward(host.name, port), rival_call)
    assert done[0] == 200, done
    with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=10) as r:
        assert r.read() == b"remote %d" % port
    b.proc.send_signal(signal.SIGTERM)
    assert b.proc.wait(timeout=8) == 0
    if isinstance(rival_result, websocket.WebSocket):
        rival_result.close()
    else:
        assert rival_result[0] == 200, rival_result
    host.assert_no_strays(kinds=("ssh",))
    assert not port_bound(port)


def test_a_hanging_host_holds_up_no_other_hosts_forwards_or_the_listing(remote_host, ssh_lab, start_bridge):
    quick, later = remote_host(), remote_host()
    # A host whose connection never answers: ssh waits out its connect time.
    hang_dir = os.path.join(ssh_lab.hosts_dir, "zorvi-hang")
    os.makedirs(hang_dir)
    with open(os.path.join(hang_dir, "ssh_config"), "w") as f:
        f.write("Host zorvi-hang\n  ProxyCommand sleep 600\n")
    b = start_bridge()

    def timed(method, path, body=None):
        start = time.monotonic()
        status, _, data = b.request(method, path, body=body, timeout=60)
        return status, data, time.monotonic() - start

    status, data, alone = timed("POST", "/v1/hosts/forward", {"host": quick.name, "ports": [free_port()]})
    assert status == 200, data
    listing_alone = min(timed("GET", "/v1/hosts/forwards")[2] for _ in range(3))

    hung = {}
    hanging = threading.Thread(target=lambda: hung.update(
        r=timed("POST", "/v1/hosts/forward", {"host": "zorvi-hang", "ports": [free_port()]})))
    hanging.start()
    try:
        wait_for(lambda: any("zorvi-hang" in a for p in ssh_lab.ssh_client_pids() for a in p.cmdline
                               if "-N" in p.cmdline), what="the hanging host's ssh")
        status, data, beside = timed("POST", "/v1/hosts/forward", {"host": later.name, "ports": [free_port()]})
        assert status == 200, data
        status, data, listed = timed("GET", "/v1/hosts/forwards")
        assert status == 200, data
        measured_while_hanging = hanging.is_alive()
    finally:
        hanging.join()
    assert beside < 3 * alone, (beside, alone)
    # Floor: a listing alone takes a few tens of milliseconds on a quiet machine.
    assert listed < max(3 * listing_alone, 1.0), (listed, listing_alone)
    assert measured_while_hanging, "the hanging forward ended before the others were measured"
    assert hung["r"][0] == 502, hung


def test_a_forward_made_after_a_stream_outlives_the_streams_master(remote_host, ssh_lab, start_bridge, remote_server):
    # No daemon: no idle daemon connection keeps the stream's master busy.
    host = remote_host(daemon=False)
    # Streams' masters lapse after 2 s here instead of 10 minutes.
    wrapper = os.path.join(ssh_lab.bin_dir, "ssh")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nn=$#\nwhile [ $n -gt 0 ]; do\n  a=$1; shift; n=$((n-1))\n"
                "  [ \"$a\" = ControlPersist=10m ] && a=ControlPersist=2s\n  set -- \"$@\" \"$a\"\ndone\n"
                "exec /usr/bin/ssh -F '%s' \"$@\"\n" % ssh_lab.ssh_config)
    host.tmux("new-session", "-d", "-s", "main")
    port = free_port()
    remote_server(port, on=host)
    b = start_bridge()
    ws = open_terminal(b, host)
    assert ws.recv_data()[0] == websocket.ABNF.OPCODE_BINARY
    streams_master = master_pid(ssh_lab, host)

    status, _, body = b.request("POST", "/v1/hosts/forward", body={"host": host.name, "ports": [port]})
    assert status == 200, body
    ws.close()
    wait_for(lambda: not procs.alive(streams_master), timeout=30, what="the stream's master to end")
    assert port_bound(port)
    with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=10) as r:
        assert r.read() == b"remote %d" % port
    assert {"host": host.name, "port": port} in listing(b)
    b.stop()
    assert not port_bound(port)
    host.assert_no_strays(kinds=("ssh", "sshd"))
