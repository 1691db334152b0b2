"""The boot pass in the real shell: the local daemon (used, found and started,
or given up on), the bridge with its token, the start page, and the
onboarding page when the bridge cannot start. Each shell runs in a network
namespace of its own, so its 127.0.0.1:24543 is the test's alone."""
import json
import os
import pathlib
import re
import secrets
import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import BUILD, ROOT

sys.path.insert(0, str(ROOT / "tests" / "lib"))
from zorvitest import Deadline, wait_for  # noqa: E402
from zorvitest.daemon import Daemon  # noqa: E402

STANDIN = ROOT / "tests" / "stand-ins" / "zorvi-hook"
REAL_BRIDGE = BUILD / "bin" / "zorvi-desktop-bridge"
SHELL = BUILD / "bin" / "zorvi-desktop"


@pytest.fixture
def netns():
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root")
    name = "zb-%d-%s" % (os.getpid(), secrets.token_hex(3))
    subprocess.run(["ip", "netns", "add", name], check=True)
    subprocess.run(["ip", "netns", "exec", name, "ip", "link", "set", "lo", "up"], check=True)
    yield name
    pids = subprocess.run(["ip", "netns", "pids", name], capture_output=True, text=True).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    subprocess.run(["ip", "netns", "del", name])


def executable(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(0o755)
    return path


class App:
    """A copy of the shell in a folder of its own, with a bridge wrapper that
    records the token it gets and can be told to misbehave."""

    def __init__(self, tmp, display, netns):
        self.dir = tmp / "app"
        self.dir.mkdir()
        shutil.copy2(SHELL, self.dir / "zorvi-desktop")
        self.mode = tmp / "bridge-mode"
        self.token_file = tmp / "bridge-token"
        self.args_file = tmp / "bridge-args"
        self.bad_line = tmp / "bad-line"
        self.bad_line.write_text(json.dumps({"address": 'a"b\\c'}) + "\n")
        executable(self.dir / "zorvi-desktop-bridge", f"""#!/bin/sh
printf '%s' "$ZORVI_BRIDGE_TOKEN" > '{self.token_file}'
printf '%s\\n' "$@" > '{self.args_file}'
mode=$(cat '{self.mode}' 2>/dev/null)
case "$mode" in
  bad) cat '{self.bad_line}'; exec sleep 60 ;;
  silent) exec sleep 60 ;;
esac
exec '{REAL_BRIDGE}' "$@"
""")
        self.display = display
        self.netns = netns
        self.proc = None

    def start(self, extra_env=None):
        env = dict(self.display.env, **(extra_env or {}))
        self.proc = subprocess.Popen(["ip", "netns", "exec", self.netns, str(self.dir / "zorvi-desktop")],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return self

    @property
    def log(self):
        path = self.display.data / "shell.log"
        return path.read_text() if path.exists() else ""

    def wait_log(self, text, timeout=20):
        try:
            wait_for(lambda: text in self.log, timeout, "shell.log to say %r" % text, interval=0.1)
        except AssertionError:
            raise AssertionError("shell.log never said %r:\n%s" % (text, self.log)) from None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        out, err = self.proc.communicate() if self.proc else (b"", b"")
        return out.decode(errors="replace"), err.decode(errors="replace")


@pytest.fixture
def app(tmp_path, display, netns):
    a = App(tmp_path, display, netns)
    yield a
    a.stop()


@pytest.fixture
def ns_daemon(tmp_path, netns):
    daemons = []

    def start():
        d = Daemon(str(tmp_path / "daemon"), listen=("127.0.0.1:24543",), ns=netns)
        daemons.append(d)
        return d.start()

    yield start
    for d in daemons:
        d.stop()


def referers(daemon):
    out = []
    for entry in daemon.requests():
        for k, v in entry["headers"]:
            if k.lower() == "referer":
                out.append(v)
    return out


def wait_referer(daemon, pattern, timeout=20):
    try:
        return wait_for(lambda: next((r for r in referers(daemon) if re.fullmatch(pattern, r)), None),
                        timeout, "a page at %s to ask the daemon" % pattern, interval=0.2)
    except AssertionError:
        raise AssertionError("no page at %s asked the daemon anything: %s" % (pattern, referers(daemon))) from None


@pytest.mark.parametrize("settings,page", [
    (None, r"http://127\.0\.0\.1:\d+/"),
    ({"zorvi.desktop.lastSessionPath": "/session/x?view=chat"}, r"http://127\.0\.0\.1:\d+/session/x\?view=chat"),
    ({"zorvi.desktop.lastSessionPath": "/sessions/x", "zorvi.activeHost": "h"},
     r"http://127\.0\.0\.1:\d+/session/main\?view=chat"),
    ({"zorvi.activeHost": ""}, r"http://127\.0\.0\.1:\d+/"),
])
def test_running_daemon_is_used_and_the_start_page_follows_the_settings(app, ns_daemon, settings, page):
    daemon = ns_daemon()
    trap = app.display.home / ".local" / "bin" / "zorvi-hook"
    executable(trap, "#!/bin/sh\ntouch \"$0.ran\"\nsleep 60\n")
    if settings is not None:
        app.display.data.mkdir(parents=True, exist_ok=True)
        (app.display.data / "settings.json").write_text(json.dumps(settings))
    app.start()
    app.wait_log("embedded web app listening at")
    wait_referer(daemon, page)
    assert "zorvi found" not in app.log and "zorvi-hook not found" not in app.log
    assert not pathlib.Path(str(trap) + ".ran").exists()


def test_absent_daemon_is_found_in_local_bin_and_started_once(app, tmp_path):
    state = tmp_path / "started-daemon"
    local = app.display.home / ".local" / "bin" / "zorvi-hook"
    executable(local, f"""#!/bin/sh
echo "hello from the daemon"
echo "args: $* path: $PATH" >&2
exec /usr/bin/python3 '{STANDIN}' "$@" --listen 127.0.0.1:24543 --state-dir '{state}'
""")
    app.start(extra_env={"PATH": "/usr/bin::relative/bin:/bin"})
    app.wait_log("embedded web app listening at")
    log = app.log
    assert f"zorvi found at {local}\n" in log
    assert len(re.findall(r"started zorvi-hook serve as pid \d+", log)) == 1
    assert "did not start within" not in log
    out, err = app.stop()
    assert "[zorvi-hook] hello from the daemon" in out
    line = next(l for l in err.splitlines() if l.startswith("[zorvi-hook] args: "))
    assert line.startswith("[zorvi-hook] args: serve path: ")
    path = line.split(" path: ")[1]
    # The user's absolute folders in their order, then the fixed ones: empty
    # and relative entries never reach it.
    want = ["/usr/bin", "/bin", f"{app.display.home}/.local/bin", "/opt/homebrew/bin", "/usr/local/bin"]
    assert path == ":".join(want)


def test_daemon_that_never_answers_leads_to_remote_only_mode(app):
    local = app.display.home / ".local" / "bin" / "zorvi"
    executable(local, "#!/bin/sh\nexec sleep 120\n")
    began = time.monotonic()
    app.start()
    app.wait_log("but its daemon did not start within 10 seconds; continuing with remote-only desktop mode", 25)
    assert 9.5 < time.monotonic() - began < 20
    app.wait_log("embedded web app listening at")
    pid = int(re.search(r"started zorvi-hook serve as pid (\d+)", app.log).group(1))
    app.stop()
    # The exit handler stops the daemon it started.
    assert not pathlib.Path(f"/proc/{pid}").exists() or "zombie" in pathlib.Path(f"/proc/{pid}/status").read_text()


def test_bridge_token_is_fresh_hex_and_on_no_command_line(app):
    app.start()
    app.wait_log("desktop SSH bridge listening at 127.0.0.1:")
    token = app.token_file.read_text()
    assert re.fullmatch(r"[0-9a-f]{64}", token)
    assert app.args_file.read_text().split() == ["--listen", "127.0.0.1:0"]
    for cmdline in pathlib.Path("/proc").glob("[0-9]*/cmdline"):
        try:
            assert token.encode() not in cmdline.read_bytes(), cmdline
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            pass
    assert token not in app.log


def read_clipboard(display):
    for selection in ("clipboard", "primary"):
        got = subprocess.run(["xclip", "-o", "-selection", selection], env=display.env,
                             capture_output=True, text=True).stdout
        if got:
            return got
    return ""


def keys(display, window, *names):
    # The keyboard finds the buttons wherever the layout puts them.
    display.x("xdotool", "windowactivate", "--sync", window, check=False)
    display.x("xdotool", "mousemove", "--window", window, "5", "790", "click", "1")
    for name in names:
        display.x("xdotool", "key", name)
        time.sleep(0.15)


def test_bad_startup_line_shows_onboarding_with_the_diagnostic_and_retry_recovers(app, tmp_path):
    app.mode.write_text("bad")
    app.start()
    expected = 'invalid desktop bridge address a"b\\c'
    app.wait_log(expected)
    window = app.display.find_window()

    # Copy diagnostics: the page's own text, through the clipboard (or the
    # selection it falls back to), equals the logged text. The page loads and
    # gets the diagnostic a moment after the window shows, so the keys are
    # pressed again until the copy arrives.
    def copied():
        keys(app.display, window, "Tab", "Tab", "Return")
        pressed = Deadline(1)
        while read_clipboard(app.display) != expected:
            if pressed.passed():
                return False
            time.sleep(0.1)
        return True
    wait_for(copied, 30, "the diagnostic copied from the page")

    artifacts = BUILD / "test-artifacts"
    artifacts.mkdir(parents=True, exist_ok=True)
    app.display.x("import", "-window", window, str(artifacts / "onboarding-after-copy.png"))

    # Retry after the bridge is mended reaches the start page. Keys pressed
    # while the page was still loading may have landed on Retry and started
    # the bad bridge again, so only what the mended retry logs is counted.
    failed_starts = app.log.count("invalid desktop bridge address")
    app.mode.write_text("")
    keys(app.display, window, "Tab", "Return")
    app.wait_log("embedded web app listening at")
    assert app.log.count("invalid desktop bridge address") == failed_starts


def test_bridge_that_never_prints_is_given_up_after_ten_seconds(app):
    app.mode.write_text("silent")
    began = time.monotonic()
    app.start()
    app.wait_log("could not read desktop bridge startup: no startup line within 10 seconds", 25)
    assert 9.5 < time.monotonic() - began < 20
    # The silent bridge (a sleep) is stopped, not left behind.
    def silent_bridges():
        left = subprocess.run(["pgrep", "-f", "^sleep 60$"], capture_output=True, text=True).stdout.split()
        ns_pids = set(subprocess.run(["ip", "netns", "pids", app.netns], capture_output=True, text=True).stdout.split())
        return set(left) & ns_pids
    wait_for(lambda: not silent_bridges(), 10, "the silent bridge to be stopped")


def test_missing_bridge_shows_onboarding_with_the_start_error(app):
    bridge = app.dir / "zorvi-desktop-bridge"
    bridge.unlink()
    app.start()
    expected = f"could not start {bridge}: No such file or directory"
    app.wait_log(expected)
    window = app.display.find_window()

    def copied():
        keys(app.display, window, "Tab", "Tab", "Return")
        return read_clipboard(app.display) == expected

    wait_for(copied, 10, "the diagnostic on the clipboard", interval=0.3)


def ended(pid):
    """Gone, or a zombie waiting for whoever adopted it."""
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return True
    return state in ("Z", "X")


def netns_python(netns, code, *args):
    return subprocess.Popen(["ip", "netns", "exec", netns, sys.executable, "-c", code, *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


ASK_BRIDGE = r"""
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=60)
s.sendall(b"GET /hosts/box/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Zorvi-Bridge-Token: " + sys.argv[2].encode() + b"\r\n\r\n")
s.recv(100)
"""


@pytest.mark.parametrize("sig", [signal.SIGHUP, signal.SIGKILL])
def test_shell_ended_by_a_signal_leaves_no_daemon_bridge_or_ssh(app, tmp_path, sig):
    state = tmp_path / "daemon-state"
    executable(app.display.home / ".local" / "bin" / "zorvi-hook", f"""#!/bin/sh
exec /usr/bin/python3 '{STANDIN}' "$@" --listen 127.0.0.1:24543 --state-dir '{state}'
""")
    # The bridge's ssh for a remote host: one that never gets anywhere (its
    # master control commands answer at once).
    ssh_pid = tmp_path / "ssh-pid"
    executable(tmp_path / "bin" / "ssh", f"""#!/bin/sh
case " $* " in *" -O "*) exit 0 ;; esac
echo $$ > '{ssh_pid}'
exec sleep 300
""")
    app.start(extra_env={"PATH": f"{tmp_path / 'bin'}:{os.environ['PATH']}"})
    app.wait_log("embedded web app listening at")
    daemon = int(re.search(r"started zorvi-hook serve as pid (\d+)", app.log).group(1))
    port = re.search(r"desktop SSH bridge listening at 127\.0\.0\.1:(\d+)", app.log).group(1)
    asker = netns_python(app.netns, ASK_BRIDGE, port, app.token_file.read_text())
    try:
        wait_for(ssh_pid.exists, 10, "the ssh child's pid file")
        ssh = int(ssh_pid.read_text())
        ns_pids = subprocess.run(["ip", "netns", "pids", app.netns], capture_output=True, text=True).stdout.split()
        bridge = next(int(p) for p in ns_pids if os.path.realpath(f"/proc/{p}/exe") == str(REAL_BRIDGE))
        children = {"daemon": daemon, "bridge": bridge, "ssh": ssh}
        assert not any(ended(pid) for pid in children.values())

        app.proc.send_signal(sig)
        try:
            wait_for(lambda: all(ended(pid) for pid in children.values()), 2, "every child to end")
        except AssertionError:
            pass  # the assertion below names which
        assert {name: ended(pid) for name, pid in children.items()} == dict.fromkeys(children, True)
        app.proc.wait(5)
        if sig == signal.SIGHUP:
            assert app.proc.returncode == 0  # a quit like any other
    finally:
        asker.kill()
        asker.wait()


def test_daemon_that_exits_at_once_is_not_waited_for(app):
    local = app.display.home / ".local" / "bin" / "zorvi-hook"
    executable(local, "#!/bin/sh\necho 'cannot start' >&2\nexit 3\n")
    began = time.monotonic()
    app.start()
    app.wait_log("but its daemon did not start within 10 seconds; continuing with remote-only desktop mode", 25)
    assert time.monotonic() - began < 5
    app.wait_log("embedded web app listening at")
    pid = int(re.search(r"started zorvi-hook serve as pid (\d+)", app.log).group(1))
    assert not pathlib.Path(f"/proc/{pid}").exists(), "the ended daemon was left a zombie"


def visible_zorvi_windows(display):
    return display.x("xdotool", "search", "--onlyvisible", "--name", "^Zorvi$", check=False).split()


def instance_listening(app):
    """Whether the shell listens on its instance socket: a path in the data
    folder, or an abstract name when that path is too long for one."""
    path = str(app.display.data / ".instance.sock")
    for line in pathlib.Path(f"/proc/{app.proc.pid}/net/unix").read_text().splitlines()[1:]:
        fields = line.split()
        listening = len(fields) >= 8 and int(fields[3], 16) & 0x10000
        if listening and (fields[7] == path or fields[7].startswith("@zorvi-instance-")):
            return True
    return False


def test_second_launch_during_a_slow_boot_shows_the_window_only_when_the_boot_does(app):
    # A daemon that never answers holds the boot for 10 s.
    executable(app.display.home / ".local" / "bin" / "zorvi", "#!/bin/sh\nexec sleep 120\n")
    app.start()
    app.wait_log("started zorvi-hook serve as pid")
    # a later launch knocks on the first one's socket, and gives up after a while when nobody listens
    wait_for(lambda: instance_listening(app), 20, "the first launch listening for a second")
    second = subprocess.run(["ip", "netns", "exec", app.netns, str(app.dir / "zorvi-desktop")],
                            env=app.display.env, capture_output=True, timeout=20)
    assert second.returncode == 0
    assert "did not start within 10 seconds" not in app.log, "the second launch came after the held boot"
    # Watched for the whole boot: the window is read before the log, so a
    # window seen while the log shows no finished boot came before it.
    booted = "embedded web app listening at"
    deadline = Deadline(30)
    while not deadline.passed():
        shown = visible_zorvi_windows(app.display)
        if booted in app.log:
            break
        assert shown == [], "the second launch showed the window before the boot did"
        time.sleep(0.05)
    app.wait_log(booted, 1)
    app.display.find_window(10)


def test_quit_with_a_feed_fetch_hanging_hides_the_window_and_exits_within_a_second(app, ns_daemon, tmp_path):
    ns_daemon()
    # Any release-feed fetch hangs.
    executable(tmp_path / "bin" / "curl", "#!/bin/sh\nexec sleep 60\n")
    app.start(extra_env={"PATH": f"{tmp_path / 'bin'}:{os.environ['PATH']}"})
    app.wait_log("embedded web app listening at")
    app.display.find_window()
    port = re.search(r"embedded web app listening at http://127\.0\.0\.1:(\d+)/", app.log).group(1)
    fetch = netns_python(app.netns, r"""
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=60)
s.sendall(b"GET /desktop/update/manifest HTTP/1.1\r\nHost: 127.0.0.1:" + sys.argv[1].encode() + b"\r\n\r\n")
s.recv(100)
""", port)
    try:
        def curl_running():
            ns_pids = subprocess.run(["ip", "netns", "pids", app.netns], capture_output=True, text=True).stdout.split()
            return any(b"sleep\x0060" in pathlib.Path(f"/proc/{p}/cmdline").read_bytes()
                       for p in ns_pids if pathlib.Path(f"/proc/{p}").exists())

        wait_for(curl_running, 10, "the hanging fetch in the namespace", interval=0.05)
        began = time.monotonic()
        app.proc.send_signal(signal.SIGTERM)
        app.proc.wait(5)
        assert time.monotonic() - began < 1
        assert visible_zorvi_windows(app.display) == []
    finally:
        fetch.kill()
        fetch.wait()
