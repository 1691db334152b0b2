"""The desktop self-update flow against a loopback HTTPS feed (test CA,
archives signed by Debian's minisign): install, restart into the new
program, and every refusal leaving the installed tree as it was."""
import json
import os
import pathlib
import subprocess
import time

import pytest

from conftest import BUILD, SHELL, TESTHOST
from page_server import PageServer
from update_feed import BRIDGE, FeedServer, SigningKey, archive, feed, make_ca, program, release_archive
from zorvitest import poll_until

DRIVER = BUILD / "tests" / "zorvi-update-driver"
RUNNING = "0.4.23"


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    folder = tmp_path_factory.mktemp("keys")
    ca, cert, key = make_ca(folder / "ca")
    return {"ca": ca, "cert": cert, "key": key,
            "signer": SigningKey(folder, "release"), "stranger": SigningKey(folder, "stranger")}


@pytest.fixture
def server(keys):
    s = FeedServer(keys["cert"], keys["key"])
    yield s
    s.close()


class Updater:
    """Runs the update flow in zorvi-update-driver with a data folder of its own."""

    def __init__(self, tmp, keys, server):
        self.data = tmp / "home" / ".local" / "share" / "dev.zorvi.desktop"
        self.data.mkdir(parents=True)
        self.marker = tmp / "restarted"
        self.keys = keys
        self.server = server
        self.env = dict(os.environ,
                        ZORVI_TEST_UPDATE_ENDPOINT=server.url + "/desktop/latest.json",
                        ZORVI_TEST_UPDATE_PUBKEY=keys["signer"].pub.read_text(),
                        ZORVI_TEST_UPDATE_CA=str(keys["ca"]),
                        ZORVI_TEST_UPDATE_RUNNING=RUNNING,
                        ZORVI_TEST_MARKER=str(self.marker))

    def publish(self, *feeds):
        self.server.routes["/desktop/latest.json"] = [("body", f) for f in feeds]

    def release(self, version, data=None, comment=None, key=None, legacy=False, path=None):
        """Serves an archive for `version` and returns its feed document."""
        data = release_archive(version) if data is None else data
        signature = (key or self.keys["signer"]).sign(data, comment or f"version:{version}", legacy)
        path = path or f"/download/zorvi-desktop-{version}.tar.gz"
        self.server.routes[path] = [("body", data)]
        return feed(version, self.server.url + path, signature)

    def run(self, *steps, timeout=60, **env):
        done = subprocess.run([str(DRIVER), str(self.data), *steps], env=dict(self.env, **env),
                              capture_output=True, text=True, timeout=timeout)
        lines = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
        return lines, done

    def log(self):
        path = self.data / "shell.log"
        return path.read_text() if path.exists() else ""

    def tree(self):
        """Everything under the data folder but the log: names, link targets, contents."""
        seen = {}
        for path in sorted(self.data.rglob("*")):
            rel = str(path.relative_to(self.data))
            if rel == "shell.log":
                continue
            if path.is_symlink():
                seen[rel] = "-> " + os.readlink(path)
            elif path.is_file():
                seen[rel] = path.read_bytes()
            else:
                seen[rel] = "dir"
        return seen

    def install_existing(self, version="0.4.0"):
        folder = self.data / "versions" / version
        folder.mkdir(parents=True)
        (folder / "zorvi-desktop").write_bytes(program(version))
        (folder / "zorvi-desktop").chmod(0o755)
        (self.data / "current").symlink_to(f"versions/{version}")


@pytest.fixture
def updater(tmp_path, keys, server):
    return Updater(tmp_path, keys, server)


@pytest.mark.parametrize("legacy", [False, True], ids=["prehashed", "legacy"])
def test_newer_release_installs_and_restart_runs_it(updater, server, legacy):
    updater.install_existing("0.4.0")
    # What a kill during an earlier unpack leaves behind.
    (updater.data / "versions" / ".staging-killed" / "lib").mkdir(parents=True)
    document = updater.release("0.5.0", legacy=legacy, path="/download/real.tar.gz")
    # The feed names a redirecting URL: https redirects are followed.
    server.routes["/download/moved"] = [("redirect", server.url + "/download/real.tar.gz")]
    updater.publish(document.replace(b"/download/real.tar.gz", b"/download/moved"))

    lines, done = updater.run("background", "restart")
    assert done.returncode == 0, done.stderr
    assert lines == [{"step": "background", "staged": "0.5.0"}, {"step": "restart", "answer": None}]
    assert updater.log().splitlines() == [
        "downloading desktop update 0.5.0",
        "desktop update 0.5.0 installed; it takes effect on the next launch",
    ]
    assert os.readlink(updater.data / "current") == "versions/0.5.0"
    installed = updater.data / "versions" / "0.5.0"
    assert (installed / "lib" / "data.txt").read_bytes() == b"data of 0.5.0"
    assert os.readlink(installed / "lib" / "link") == "data.txt"
    assert os.access(installed / "zorvi-desktop", os.X_OK)
    assert (updater.data / "versions" / "0.4.0" / "zorvi-desktop").exists()
    # The restart found the staged version again and did not fetch it twice.
    assert server.requests.count("/download/moved") == 1
    assert updater.marker.read_text() == "restarted 0.5.0\n"
    leftovers = [p.name for p in updater.data.rglob(".*")]
    assert leftovers == []


def _tampered(u):
    data = release_archive("0.5.0")
    signature = u.keys["signer"].sign(data, "version:0.5.0")
    bad = bytearray(data)
    bad[len(bad) // 2] ^= 0x01
    u.server.routes["/a.tar.gz"] = [("body", bytes(bad))]
    return feed("0.5.0", u.server.url + "/a.tar.gz", signature)


def _edited_comment(u):
    data = release_archive("0.5.0")
    signature = u.keys["signer"].sign(data, "version:0.4.30")
    u.server.routes["/a.tar.gz"] = [("body", data)]
    return feed("0.5.0", u.server.url + "/a.tar.gz", signature.replace("version:0.4.30", "version:0.5.0"))


def _members(*extra, program_entry=True, bridge_entry=True):
    base = [("zorvi-desktop", "file", program("0.5.0"), 0o755)] if program_entry else []
    base += [("zorvi-desktop-bridge", "file", BRIDGE, 0o755)] if bridge_entry else []
    return archive(base + list(extra))


def _size_bomb():
    """A small archive of one large file of zeros."""
    import io
    import tarfile
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, data in (("zorvi-desktop", program("0.5.0")), ("zorvi-desktop-bridge", BRIDGE)):
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), 0o755
            tar.addfile(info, io.BytesIO(data))
        zeros = tarfile.TarInfo("lib/zeros")
        zeros.size, zeros.mode = 32 << 20, 0o644
        tar.addfile(zeros, io.BytesIO(bytes(zeros.size)))
    return out.getvalue()


REFUSED = {
    "tampered archive": (_tampered, "signature verification failed"),
    "another key": (lambda u: u.release("0.5.0", key=u.keys["stranger"]), "signature was made with another key"),
    "edited trusted comment": (_edited_comment, "trusted comment signature verification failed"),
    "older signed archive replayed": (lambda u: u.release("0.5.0", data=release_archive("0.4.30"),
                                                          comment="version:0.4.30"),
                                      "the signed comment does not name version 0.5.0"),
    "comment without a version": (lambda u: u.release("0.5.0", comment="timestamp:1 file:zorvi.tar.gz"),
                                  "the signed comment does not name version 0.5.0"),
    "dot-dot path": (lambda u: u.release("0.5.0", data=_members(("../escaped", "file", b"x", 0o644))),
                     "path leaves the folder: ../escaped"),
    "nested dot-dot path": (lambda u: u.release("0.5.0", data=_members(("lib/../../escaped", "file", b"x", 0o644))),
                            "path leaves the folder"),
    "absolute path": (lambda u: u.release("0.5.0", data=_members(("/tmp/zorvi-escaped", "file", b"x", 0o644))),
                      "absolute or empty path in the archive: /tmp/zorvi-escaped"),
    "symlink out of the folder": (lambda u: u.release("0.5.0", data=_members(("lib/up", "symlink", "../../x", 0o777))),
                                  "link points outside the folder: ../../x"),
    "absolute symlink": (lambda u: u.release("0.5.0", data=_members(("etc", "symlink", "/etc", 0o777))),
                         "link points outside the folder: /etc"),
    "hard link": (lambda u: u.release("0.5.0", data=_members(("pw", "hardlink", "/etc/passwd", 0o644))),
                  "hard link in the archive"),
    "device node": (lambda u: u.release("0.5.0", data=_fifo_archive()), "unsupported entry in the archive"),
    "no program": (lambda u: u.release("0.5.0", data=_members(("lib/x", "file", b"x", 0o644), program_entry=False)),
                   "the archive has no executable zorvi-desktop"),
    "no bridge program": (lambda u: u.release("0.5.0", data=_members(bridge_entry=False)),
                          "the archive has no executable zorvi-desktop-bridge"),
    "link chain out of the folder": (lambda u: u.release("0.5.0", data=_members(
        ("s1", "symlink", ".", 0o777), ("s2", "symlink", "s1/..", 0o777))), "link passes through a link: s2 -> s1/.."),
    "deeper link chain": (lambda u: u.release("0.5.0", data=_members(
        ("a/b", "dir", None, 0o755), ("a/b/s1", "symlink", "..", 0o777), ("a/b/s2", "symlink", "s1/../..", 0o777),
        ("a/b/s3", "symlink", "s2/../../../../../etc", 0o777))), "link passes through a link"),
    "link to a link": (lambda u: u.release("0.5.0", data=_members(
        ("lib", "dir", None, 0o755), ("one", "symlink", "lib", 0o777), ("two", "symlink", "one", 0o777))),
                       "link passes through a link: two -> one"),
    "entry under a link": (lambda u: u.release("0.5.0", data=_members(
        ("lib", "dir", None, 0o755), ("l", "symlink", "lib", 0o777), ("l/x", "file", b"x", 0o644))),
                           "path passes through a link: l/x"),
    "program replaced by a later copy": (lambda u: u.release("0.5.0", data=_members(
        ("zorvi-desktop", "file", b"not executable", 0o644))), "duplicate path in the archive: zorvi-desktop"),
    "program replaced by a later link": (lambda u: u.release("0.5.0", data=_members(
        ("lib/data.txt", "file", b"x", 0o755), ("./zorvi-desktop", "symlink", "lib/data.txt", 0o777))),
                                         "duplicate path in the archive: ./zorvi-desktop"),
    "size bomb": (lambda u: u.release("0.5.0", data=_size_bomb()), "the archive unpacks to more than 8388608 bytes"),
    "not an archive": (lambda u: u.release("0.5.0", data=b"just bytes, signed but no tar"), "unreadable archive"),
    "redirect to http": (lambda u: _redirect_to_http(u), "desktop update download failed: "),
    "archive over the size cap": (lambda u: u.release("0.5.0", data=release_archive("0.5.0") + b"\0" * 4096),
                                  "the answer is larger than"),
}


def _fifo_archive():
    import io
    import tarfile
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        info = tarfile.TarInfo("zorvi-desktop")
        data = program("0.5.0")
        info.size, info.mode = len(data), 0o755
        tar.addfile(info, io.BytesIO(data))
        fifo = tarfile.TarInfo("pipe")
        fifo.type = tarfile.FIFOTYPE
        tar.addfile(fifo)
    return out.getvalue()


def _redirect_to_http(u):
    document = u.release("0.5.0", path="/real.tar.gz")
    u.server.routes["/moved"] = [("redirect", "http://127.0.0.1:9/real.tar.gz")]
    return document.replace(b"/real.tar.gz", b"/moved")


@pytest.mark.parametrize("case", list(REFUSED))
def test_refused_download_leaves_the_tree(updater, case):
    make, reason = REFUSED[case]
    updater.install_existing("0.4.0")
    updater.publish(make(updater))
    before = updater.tree()
    size_cap = {"ZORVI_TEST_UPDATE_MAX_UNPACKED": str(8 << 20)}
    if case == "archive over the size cap":
        size_cap["ZORVI_TEST_UPDATE_MAX_ARCHIVE"] = str(len(release_archive("0.5.0")) + 100)

    lines, done = updater.run("background", "restart", **size_cap)
    assert done.returncode == 0, done.stderr
    log = updater.log().splitlines()
    assert log[0] == "downloading desktop update 0.5.0"
    assert log[1].startswith("desktop update download failed: ") and reason in log[1], log
    assert lines[0] == {"step": "background", "staged": None}
    # The restart checks again, fails the same way and says so.
    assert lines[1]["answer"].startswith("desktop update download failed: ") and reason in lines[1]["answer"]
    assert updater.tree() == before
    assert not updater.marker.exists()
    assert not pathlib.Path("/tmp/zorvi-escaped").exists()


def test_feed_without_a_linux_entry_is_no_update(updater):
    data = release_archive("0.5.0")
    signature = updater.keys["signer"].sign(data, "version:0.5.0")
    updater.publish(feed("0.5.0", updater.server.url + "/a.tar.gz", signature, platform="darwin-aarch64"))
    lines, done = updater.run("background", "restart")
    assert lines == [{"step": "background", "staged": None},
                     {"step": "restart", "answer": "No update is available for this platform yet"}]
    assert updater.log() == ""
    assert updater.server.requests == ["/desktop/latest.json"] * 2


def test_same_or_older_release_is_no_update(updater):
    for version in (RUNNING, "0.4.9"):
        updater.publish(updater.release(version))
        lines, _ = updater.run("background", "restart")
        assert lines[1] == {"step": "restart", "answer": "No update is available for this platform yet"}
    assert updater.log() == ""
    assert not (updater.data / "versions").exists()


@pytest.mark.parametrize("route", [("status", 503), ("redirect", "http://127.0.0.1:9/desktop/latest.json"),
                                   ("body", b"{not json"), ("body", b" " * (1 << 20) + b"{}")],
                         ids=["503", "redirect to http", "not json", "over 1 MiB"])
def test_failed_check_with_nothing_staged(updater, route):
    updater.server.routes["/desktop/latest.json"] = [route]
    lines, _ = updater.run("background", "restart")
    log = updater.log().splitlines()
    assert len(log) == 2 and all(line.startswith("desktop update check failed: ") for line in log), log
    assert lines[1]["answer"] == log[1]


def test_staged_update_outlives_a_feed_that_fails(updater):
    first = updater.release("0.5.0")
    updater.publish(first, b"")  # the recheck gets an empty body
    lines, done = updater.run("background", "restart")
    assert done.returncode == 0, done.stderr
    log = updater.log().splitlines()
    assert log[:2] == ["downloading desktop update 0.5.0",
                       "desktop update 0.5.0 installed; it takes effect on the next launch"]
    assert log[2].startswith("desktop update recheck failed, keeping the staged one: ")
    assert lines[1] == {"step": "restart", "answer": None}
    assert updater.marker.read_text() == "restarted 0.5.0\n"


def test_staged_update_outlives_a_bad_newer_download(updater):
    first = updater.release("0.5.0")
    second = updater.release("0.6.0", key=updater.keys["stranger"])
    updater.publish(first, second)
    lines, _ = updater.run("background", "restart")
    log = updater.log().splitlines()
    assert log[2:] == ["downloading desktop update 0.6.0",
                       "desktop update download failed: signature was made with another key; keeping the staged one"]
    assert os.readlink(updater.data / "current") == "versions/0.5.0"
    assert not (updater.data / "versions" / "0.6.0").exists()
    assert updater.marker.read_text() == "restarted 0.5.0\n"


def test_newer_release_replaces_the_staged_one(updater):
    updater.publish(updater.release("0.5.0"), updater.release("0.6.0"))
    lines, _ = updater.run("background", "restart")
    assert updater.log().splitlines()[2:] == [
        "downloading desktop update 0.6.0", "desktop update 0.6.0 installed; it takes effect on the next launch"]
    assert os.readlink(updater.data / "current") == "versions/0.6.0"
    assert updater.marker.read_text() == "restarted 0.6.0\n"


def test_download_that_stalls_hits_the_stall_limit(updater):
    document = updater.release("0.5.0")
    updater.server.routes["/download/zorvi-desktop-0.5.0.tar.gz"] = [("stall", b"x" * 100)]
    updater.publish(document)
    lines, _ = updater.run("background", ZORVI_TEST_UPDATE_STALL="2", ZORVI_TEST_UPDATE_DEADLINE="60")
    log = updater.log().splitlines()
    assert log[1].startswith("desktop update download failed: Operation too slow"), log
    assert "2 seconds" in log[1]


def test_download_past_its_deadline_times_out(updater):
    document = updater.release("0.5.0")
    # A byte every 0.3 s never stalls for 2 s, but never finishes within 3 s.
    updater.server.routes["/download/zorvi-desktop-0.5.0.tar.gz"] = [("trickle", b"x" * 100, 0.3)]
    updater.publish(document)
    updater.install_existing("0.4.0")
    before = updater.tree()
    lines, _ = updater.run("background", ZORVI_TEST_UPDATE_STALL="2", ZORVI_TEST_UPDATE_DEADLINE="3")
    assert updater.log().splitlines() == ["downloading desktop update 0.5.0", "desktop update download timed out"]
    assert updater.tree() == before


def test_untrusted_caller_starts_no_check(updater):
    updater.publish(updater.release("0.5.0"))
    lines, _ = updater.run("untrusted-restart")
    assert lines == [{"step": "untrusted-restart", "answer": "Untrusted update request"}]
    assert updater.server.requests == []
    assert updater.log() == ""


@pytest.mark.parametrize("obstacle", ["versions is a file", "current is a folder"])
def test_failed_install_leaves_the_tree_and_stages_nothing(updater, obstacle):
    if obstacle == "versions is a file":
        (updater.data / "versions").write_text("in the way")
    else:
        (updater.data / "current").mkdir()
        (updater.data / "current" / "keep").write_text("mine")
    updater.publish(updater.release("0.5.0"))
    before = updater.tree()
    lines, _ = updater.run("background")
    log = updater.log().splitlines()
    assert log[0] == "downloading desktop update 0.5.0"
    assert log[1].startswith("desktop update failed: "), log
    assert lines == [{"step": "background", "staged": None}]
    assert updater.tree() == before


def test_unusable_public_key_makes_the_updater_unavailable(updater):
    updater.publish(updater.release("0.5.0"))
    lines, _ = updater.run("restart", ZORVI_TEST_UPDATE_PUBKEY="untrusted comment: x\nnot a key\n")
    assert lines[0]["answer"] == "desktop updater unavailable: malformed public key"
    assert updater.server.requests == []


def test_startup_update_in_the_real_shell(display, shells, updater):
    """The shell's setup starts the background run: the release is installed
    while the window comes up."""
    updater.publish(updater.release("0.5.0"))
    env = {k: v for k, v in updater.env.items() if k.startswith("ZORVI_TEST_")}
    env["ZORVI_DESKTOP_URL"] = "http://127.0.0.1:9/"
    updater.data = display.data
    shell = display.start(TESTHOST, extra_env=env)
    shells.append(shell)
    poll_until(lambda: "installed" in updater.log(), 30, interval=0.1)
    assert updater.log().splitlines() == [
        "downloading desktop update 0.5.0", "desktop update 0.5.0 installed; it takes effect on the next launch"]
    assert os.readlink(display.data / "current") == "versions/0.5.0"


def test_restart_during_the_background_download_waits_for_it(updater):
    document = updater.release("0.5.0")
    path = "/download/zorvi-desktop-0.5.0.tar.gz"
    updater.server.routes[path] = [("slow", updater.server.routes[path][0][1], 0.4)]
    updater.publish(document)
    lines, done = updater.run("restart-during-background")
    assert done.returncode == 0, done.stderr
    assert lines == [{"step": "restart-during-background", "answer": None}]
    # One download: the restart waited, then found the staged version.
    assert updater.server.requests.count(path) == 1
    assert updater.log().splitlines() == [
        "downloading desktop update 0.5.0", "desktop update 0.5.0 installed; it takes effect on the next launch"]
    assert updater.marker.read_text() == "restarted 0.5.0\n"


def test_quitting_during_a_download_does_not_wait_for_it(display, shells, updater):
    document = updater.release("0.5.0")
    path = "/download/zorvi-desktop-0.5.0.tar.gz"
    updater.server.routes[path] = [("stall", b"x" * 100)]
    updater.publish(document)
    env = {k: v for k, v in updater.env.items() if k.startswith("ZORVI_TEST_")}
    env["ZORVI_DESKTOP_URL"] = "http://127.0.0.1:9/"
    updater.data = display.data
    shell = display.start(TESTHOST, extra_env=env)
    shells.append(shell)
    poll_until(lambda: "downloading" in updater.log(), 30)
    # the download has reached the server, which holds it
    assert poll_until(lambda: path in updater.server.requests, 30), updater.server.requests
    shell.terminate()
    assert shell.wait(10) == 0
    assert not (display.data / "versions").exists()


RESTART_PAGE = """<!doctype html><title>update</title><script>
window.__ZORVI__.core.invoke('restart_to_update', {}).then(
  answer => fetch('/report', {method: 'POST', body: JSON.stringify({answer})}),
  error => fetch('/report', {method: 'POST', body: JSON.stringify({error: String(error)})}));
</script>"""


def test_installed_release_is_what_runs_next(display, shells, updater, tmp_path):
    """The startup run installs 0.5.0; the page's restart_to_update waits for
    it, the exit handler stops the children, and 0.5.0 runs in the shell's
    place with the shell's own arguments and no child of the old program.
    Then the app is launched the ordinary way: 0.5.0 runs again."""
    updater.publish(updater.release("0.5.0"))
    page = PageServer()
    page.pages["/"] = RESTART_PAGE
    bridge_marker = tmp_path / "bridge-stopped"
    env = {k: v for k, v in updater.env.items() if k.startswith("ZORVI_TEST_")}
    env.update(ZORVI_TESTHOST_BRIDGE=f"trap 'echo stopped > {bridge_marker}; exit 0' TERM; sleep 60 & wait")
    updater.data = display.data
    marker = updater.marker
    try:
        shell = display.start(TESTHOST, extra_env=env, args=["--url", page.url("/"), "--extra=kept"])
        shells.append(shell)
        assert shell.wait(60) == 0, display.output(shell)
        assert marker.read_text() == "restarted 0.5.0\n"
        assert pathlib.Path(f"{marker}.args").read_text() == f"--url\n{page.url('/')}\n--extra=kept\n"
        assert pathlib.Path(f"{marker}.children").read_text().split() == ["children:"]
        assert bridge_marker.read_text() == "stopped\n"
        assert updater.log().splitlines() == [
            "downloading desktop update 0.5.0",
            "desktop update 0.5.0 installed; it takes effect on the next launch",
        ]

        marker.unlink()
        launched = display.start(SHELL, extra_env={"ZORVI_TEST_MARKER": str(marker)}, args=["--url", page.url("/")])
        shells.append(launched)
        assert launched.wait(60) == 0, display.output(launched)
        assert marker.read_text() == "restarted 0.5.0\n"
    finally:
        page.close()


def test_a_broken_install_falls_back_to_the_built_program(display, shells, updater):
    """An installed version whose program is not executable is passed over:
    the built shell runs and shows its window."""
    folder = display.data / "versions" / "0.9.0"
    folder.mkdir(parents=True)
    for name, mode in (("zorvi-desktop", 0o644), ("zorvi-desktop-bridge", 0o755)):
        (folder / name).write_bytes(program("0.9.0"))
        (folder / name).chmod(mode)
    (display.data / "current").symlink_to("versions/0.9.0")
    shell = display.start(SHELL, extra_env={"ZORVI_TEST_MARKER": str(updater.marker),
                                           "ZORVI_DESKTOP_URL": "http://127.0.0.1:9/"})
    shells.append(shell)
    display.find_window(timeout=60)
    assert shell.poll() is None
    assert not updater.marker.exists()


def test_page_restart_without_an_update_answers_so(display, shells, updater):
    updater.publish(updater.release(RUNNING))
    page = PageServer()
    page.pages["/"] = RESTART_PAGE
    env = {k: v for k, v in updater.env.items() if k.startswith("ZORVI_TEST_")}
    env["ZORVI_DESKTOP_URL"] = page.url("/")
    try:
        shell = display.start(TESTHOST, extra_env=env)
        shells.append(shell)
        report = page.wait(lambda r: True, timeout=30)
        assert report == {"error": "No update is available for this platform yet"}
        assert shell.poll() is None
    finally:
        page.close()


def test_feed_that_trickles_ends_at_the_request_limit(updater):
    """A byte every 0.9 s never stalls the transfer, yet the feed request
    still ends at its 30 s limit (the default, not a test setting)."""
    updater.server.routes["/desktop/latest.json"] = [("trickle", b"{" * 200, 0.9)]
    started = time.monotonic()
    lines, done = updater.run("background", timeout=120)
    took = time.monotonic() - started
    assert lines == [{"step": "background", "staged": None}], done.stderr
    log = updater.log().splitlines()
    assert len(log) == 1 and log[0].startswith("desktop update check failed: Operation timed out after 3"), log
    assert took >= 29.5


MANY_RESTARTS_PAGE = """<!doctype html><title>update</title><script>
const calls = Array.from({length: 20}, () => window.__ZORVI__.core.invoke('restart_to_update', {}));
Promise.allSettled(calls).then(results => fetch('/report', {method: 'POST',
  body: JSON.stringify(results.map(r => r.status === 'fulfilled' ? {answer: r.value} : {error: String(r.reason)}))}));
</script>"""


def test_repeated_restart_calls_share_one_run(display, shells, updater):
    """Twenty calls while the startup run waits on a trickling feed: one
    restart run waits behind it and all twenty get its answer."""
    updater.server.routes["/desktop/latest.json"] = [("trickle", b"{" * 200, 0.3)]
    page = PageServer()
    page.pages["/"] = MANY_RESTARTS_PAGE
    env = {k: v for k, v in updater.env.items() if k.startswith("ZORVI_TEST_")}
    env.update(ZORVI_DESKTOP_URL=page.url("/"), ZORVI_TEST_UPDATE_REQUEST="3")
    updater.data = display.data
    try:
        shell = display.start(TESTHOST, extra_env=env)
        shells.append(shell)
        report = page.wait(lambda r: True, timeout=60)
        assert len(report) == 20
        assert all(r.get("error", "").startswith("desktop update check failed: Operation timed out") for r in report), \
            report
        assert len(set(r["error"] for r in report)) == 1
        assert updater.server.requests == ["/desktop/latest.json"] * 2
        assert shell.poll() is None
    finally:
        page.close()
