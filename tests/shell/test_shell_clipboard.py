"""Clipboard files through the page commands of the real shell, with xclip
as the other application that owns the clipboard."""
import os
import subprocess
import time

import pytest

from conftest import SHELL
from page_driver import CommandFailed, PageDriver
from zorvitest import wait_for
from test_shell_menu import spec as menu_spec


class Copier:
    """xclip serving one target in the foreground until replaced."""

    def __init__(self, display):
        self.display = display
        self.proc = None

    def copy(self, target, data):
        self.stop()
        self.proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", target],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=self.display.env)
        self.proc.stdin.write(data)
        self.proc.stdin.close()
        wait_for(lambda: target in self.display.x("xclip", "-o", "-selection", "clipboard", "-t", "TARGETS",
                                                  check=False).split(), 10, f"xclip to offer {target}", interval=0.05)

    def copy_files(self, paths):
        self.copy("text/uri-list", "".join(f"file://{p}\r\n" for p in paths).encode())

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)


@pytest.fixture
def page(display, shells):
    driver = PageDriver()
    shell = display.start(SHELL, args=["--url", driver.url])
    shells.append(shell)
    driver.wait_ready()
    copier = Copier(display)
    yield driver, copier
    copier.stop()
    driver.close()


def listing(driver, timeout=20):
    """The listing once the shell has seen the latest copy."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return driver.call("clipboard_files")
        except CommandFailed as e:
            if "The clipboard changed" not in str(e) or time.monotonic() > deadline:
                raise


def fails(driver, command, args, text):
    with pytest.raises(CommandFailed) as failure:
        driver.call(command, args)
    assert text in str(failure.value), str(failure.value)


def pixels(path):
    return subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout


def test_copied_files_are_listed_and_read(page, tmp_path):
    driver, copier = page
    notes = tmp_path / "NOTES.MD"
    notes.write_bytes(b"# notes\n\xff\x00 bytes as they are\n")
    photo = tmp_path / "a.JPEG"
    photo.write_bytes(bytes(range(256)) * 4000)
    copier.copy_files([notes, photo])
    # The shell may still be taking in the copy: wait until it lists both.
    result = wait_for(lambda: (lambda r: r if len(r["files"]) == 2 else None)(listing(driver)), 10,
                      "the shell to list both files", interval=0.1)
    assert result["files"] == [{"name": "NOTES.MD", "mimeType": "text/plain"},
                               {"name": "a.JPEG", "mimeType": "image/jpeg"}]
    count = result["changeCount"]
    assert driver.call("clipboard_file", {"changeCount": count, "index": 0}) == notes.read_bytes()
    assert driver.call("clipboard_file", {"changeCount": count, "index": 1}) == photo.read_bytes()
    fails(driver, "clipboard_file", {"changeCount": count, "index": 2}, "No such clipboard file")
    fails(driver, "clipboard_file", {"changeCount": count, "index": -1}, "index")
    fails(driver, "clipboard_file", {"changeCount": "1", "index": 0}, "changeCount")
    fails(driver, "clipboard_file", {"index": 0}, "changeCount")

    # Copied again after the listing: the old count no longer reads.
    copier.copy_files([photo])
    fails(driver, "clipboard_file", {"changeCount": count, "index": 0}, "The clipboard changed")

    # A file deleted after the copy is not listed.
    notes.unlink()
    copier.copy_files([notes])
    assert listing(driver)["files"] == []


def test_images_come_as_png(page, tmp_path):
    driver, copier = page
    source = tmp_path / "pic.png"
    subprocess.run(["convert", "-size", "5x3", "xc:#c02040", "-fill", "#10e070", "-draw", "point 1,1",
                    "-fill", "#123456", "-draw", "point 4,2", "-depth", "8", f"PNG24:{source}"], check=True)
    copier.copy("image/png", source.read_bytes())
    result = listing(driver)
    assert result["files"] == [{"name": "image.png", "mimeType": "image/png"}]
    assert driver.call("clipboard_file", {"changeCount": result["changeCount"], "index": 0}) == source.read_bytes()

    for kind in ("bmp", "tiff"):
        other = tmp_path / f"pic.{kind}"
        subprocess.run(["convert", str(source), str(other)], check=True)
        copier.copy(f"image/{kind}", other.read_bytes())
        result = listing(driver)
        assert result["files"] == [{"name": "image.png", "mimeType": "image/png"}], kind
        png = driver.call("clipboard_file", {"changeCount": result["changeCount"], "index": 0})
        assert png[:8] == b"\x89PNG\r\n\x1a\n", kind
        answered = tmp_path / f"answered-{kind}.png"
        answered.write_bytes(png)
        assert pixels(answered) == pixels(source), kind

    copier.copy("UTF8_STRING", b"only words")
    assert listing(driver)["files"] == []


def test_a_copied_fifo_answers_at_once_and_the_window_stays_responsive(page, tmp_path):
    driver, copier = page
    fifo = tmp_path / "pipe.md"
    os.mkfifo(fifo)
    copier.copy_files([fifo])
    result = listing(driver)
    assert result["files"] == [{"name": "pipe.md", "mimeType": "text/plain"}]
    started = time.monotonic()
    fails(driver, "clipboard_file", {"changeCount": result["changeCount"], "index": 0}, f"{fifo}: ")
    assert time.monotonic() - started < 2
    assert driver.js("return 6 * 7", timeout=2) == 42


def test_only_the_trusted_origin_may_use_menus_and_clipboard(page):
    driver, _ = page
    stranger = PageDriver()
    try:
        # Loopback pages may call the commands, but only the override's
        # origin is trusted with them.
        driver.jobs.put({"id": 0, "js": f"location.href = {stranger.url!r}"})
        stranger.wait_ready()
        fails(stranger, "clipboard_files", {}, "Untrusted clipboard request")
        fails(stranger, "clipboard_file", {"changeCount": 0, "index": 0}, "Untrusted clipboard request")
        fails(stranger, "set_app_menu", {"spec": menu_spec()}, "Untrusted menu request")
    finally:
        stranger.close()


BIG_READ = """return (async () => {
const invoke = window.__ZORVI__.core.invoke;
const list = await invoke('clipboard_files');
let finished = false;
const big = invoke('clipboard_file', {changeCount: list.changeCount, index: 0}).finally(() => { finished = true; });
const waits = [];
while (!finished) {
  const started = performance.now();
  await invoke('titlebar_window_action', {action: 'probe'}).catch(() => undefined);
  waits.push(performance.now() - started);
}
const bytes = await big;
const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
return {size: bytes.byteLength, sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''), waits};
})();"""


def test_a_large_file_comes_in_pieces_while_the_window_answers(page, display, shells, tmp_path):
    """300 MiB pasted: the page gets every byte, small commands keep being
    answered meanwhile, and the shell never holds the file (or an encoded
    copy of it) whole."""
    import hashlib
    driver, copier = page
    big = tmp_path / "big.bin"
    block = os.urandom(1 << 20)
    with open(big, "wb") as out:
        for i in range(300):
            out.write(block[i:] + block[:i])
    digest = hashlib.sha256()
    with open(big, "rb") as data:
        for chunk in iter(lambda: data.read(1 << 22), b""):
            digest.update(chunk)
    copier.copy_files([big])
    assert listing(driver)["files"] == [{"name": "big.bin", "mimeType": "application/octet-stream"}]

    result = driver.js(BIG_READ, timeout=300)
    assert result["size"] == 300 << 20
    assert result["sha256"] == digest.hexdigest()
    waits = sorted(result["waits"])
    assert len(waits) >= 3, waits
    # Nine in ten within 100 ms: a loaded machine may delay any one of them.
    assert waits[len(waits) * 9 // 10] < 100, waits
    shell = shells[-1]
    peak = next(int(line.split()[1]) for line in open(f"/proc/{shell.pid}/status") if line.startswith("VmHWM:"))
    assert peak * 1024 < 700 << 20, f"peak resident {peak} kB"


def test_a_file_over_the_bound_is_refused_with_its_reason(page, tmp_path):
    driver, copier = page
    huge = tmp_path / "huge.bin"
    with open(huge, "wb") as out:
        out.truncate((1 << 30) + 1)  # sparse: no disk needed
    copier.copy_files([huge])
    result = listing(driver)
    fails(driver, "clipboard_file", {"changeCount": result["changeCount"], "index": 0}, f"{huge}: File too large")
