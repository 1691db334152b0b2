"""Fixtures for whole-program shell tests: a real X display with openbox,
a temporary HOME, and helpers to find and drive the shell's window."""
import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import xvfb_run  # noqa: E402
from zorvitest import wait_for  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = ROOT / os.environ.get("BUILD", "build")
SHELL = BUILD / "bin" / "zorvi-desktop"
TESTHOST = BUILD / "tests" / "zorvi-desktop-testhost"
ARTIFACTS = BUILD / "test-artifacts"


class Display:
    def __init__(self, name, home):
        self.name = name
        self.home = home
        self.env = dict(os.environ, DISPLAY=name, HOME=str(home))
        self.env.pop("XDG_DATA_HOME", None)
        self.env.pop("ZORVI_DESKTOP_URL", None)
        self.data = home / ".local" / "share" / "dev.zorvi.desktop"

    def x(self, *args, check=True):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, check=check).stdout

    def find_window(self, timeout=20):
        """Id of the visible window titled exactly "Zorvi"."""
        ids = wait_for(lambda: self.x("xdotool", "search", "--onlyvisible", "--name", "^Zorvi$", check=False).split(),
                       timeout, "a visible Zorvi window", interval=0.1)
        return ids[0]

    def start(self, program=SHELL, extra_env=None, args=()):
        """Starts a shell whose output goes to a file (a pipe nobody reads
        would stop it once full); `output(proc)` reads it back."""
        env = dict(self.env, **(extra_env or {}))
        self.started = getattr(self, "started", 0) + 1
        path = self.home.parent / f"shell-{self.started}.out"
        with open(path, "wb") as out:
            proc = subprocess.Popen([str(program), *args], env=env, stdout=out, stderr=subprocess.STDOUT)
        proc.output_path = path
        return proc

    def output(self, proc):
        """What a started shell printed, and its log: for failure messages."""
        printed = proc.output_path.read_text(errors="replace") if proc.output_path.exists() else ""
        log = self.data / "shell.log"
        logged = log.read_text(errors="replace") if log.exists() else ""
        return f"--- output ---\n{printed[-4000:]}\n--- shell.log ---\n{logged[-4000:]}"


@pytest.fixture
def display(tmp_path):
    if not SHELL.exists():
        pytest.fail(f"{SHELL} is not built")
    xvfb, name = xvfb_run.start_xvfb()
    try:
        wm = xvfb_run.start_wm(name)
    except RuntimeError:
        xvfb.terminate()
        xvfb.wait(5)
        raise
    home = tmp_path / "home"
    home.mkdir()
    d = Display(name, home)
    d.wm = wm
    yield d
    for proc in (wm, xvfb):
        proc.terminate()
        proc.wait(5)


@pytest.fixture
def session_bus():
    """A private D-Bus session, so the accessibility tree can be read."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    yield address
    bus.terminate()
    bus.wait(5)


@pytest.fixture
def shells():
    """Shell processes started by a test; any left running are killed."""
    started = []
    yield started
    for proc in started:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
