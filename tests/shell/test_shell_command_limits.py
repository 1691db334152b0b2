"""Page command messages are judged by their command and caller before their
arguments are read, and their size is bounded: a page cannot freeze the
window or swell the shell with one huge call."""
import pytest

from conftest import SHELL
from page_driver import CommandFailed, PageDriver

MiB = 1 << 20


@pytest.fixture
def page(display, shells):
    driver = PageDriver()
    shell = display.start(SHELL, args=["--url", driver.url])
    shells.append(shell)
    driver.wait_ready()
    yield driver, shell
    driver.close()


def peak_resident_bytes(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM")


def invoke(command, args_js):
    return f"return window.__ZORVI__.core.invoke({command!r}, {args_js});"


# (command, arguments as page script, expected answer or the refusal text)
CASES = {
    "setting of 128 MiB": ("persist_setting", f"{{key: 'zorvi.big', value: 'a'.repeat({128 * MiB})}}",
                           CommandFailed("command message too large")),
    "setting of 3 MiB": ("persist_setting", f"{{key: 'zorvi.big', value: 'a'.repeat({3 * MiB})}}",
                         CommandFailed("command message too large")),
    "menu of 3 MiB": ("set_app_menu", f"{{spec: 'x'.repeat({3 * MiB})}}", CommandFailed("command message too large")),
    "command name of 300 bytes": ("persist_setting" * 20, "{}", CommandFailed("command message too large")),
    "setting of 256 KiB": ("persist_setting", "{key: 'zorvi.fits', value: 'b'.repeat(262144)}", None),
    "font of 8 MiB": ("imported_fonts", f"{{id: 'imported-big', value: 'c'.repeat({8 * MiB})}}", []),
}


def test_command_sizes(page, display):
    driver, shell = page
    for name, (command, args, expected) in CASES.items():
        if isinstance(expected, CommandFailed):
            with pytest.raises(CommandFailed) as failure:
                driver.js(invoke(command, args), timeout=120)
            assert str(expected) in str(failure.value), name
        else:
            assert driver.js(invoke(command, args), timeout=120) == expected, name
    # The shell never held the refused bytes, and still answers at once.
    assert peak_resident_bytes(shell.pid) < 600 * MiB
    assert driver.call("persist_setting", {"key": "zorvi.after", "value": "ok"}) is None
    stored = (display.data / "settings.json").read_text()
    assert '"zorvi.fits"' in stored and '"zorvi.after"' in stored and '"zorvi.big"' not in stored
