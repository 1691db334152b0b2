"""The native menu bar built from the page's description, in the real shell
under Xvfb with openbox: what the bar holds (read through the accessibility
tree), shortcuts that leave text fields and terminals to the page, and
choices that reach the page as "zorvi:menu-action"."""
import json
import os
import subprocess
import time

import pytest

from conftest import ARTIFACTS, SHELL
from page_driver import CommandFailed, PageDriver
from zorvitest import poll_until

ATSPI = os.path.join(os.path.dirname(__file__), "atspi_menu_bar.py")
LABELS = {"about": "About Zorvi", "services": "Services", "hide": "Hide Zorvi", "hideOthers": "Hide Others",
          "showAll": "Show All", "quit": "Quit Zorvi", "edit": "Edit", "undo": "Undo", "redo": "Redo", "cut": "Cut",
          "copy": "Copy", "paste": "Paste", "selectAll": "Select All", "window": "Window", "minimize": "Minimize",
          "zoom": "Zoom", "fullScreen": "Enter Full Screen"}


def entry(id_, label, accelerator=None):
    return {"id": id_, "label": label, "accelerator": accelerator}


def spec(labels=LABELS, sections=None):
    if sections is None:
        sections = [
            {"id": "view", "title": "View", "items": [entry("toggleSidebar", "Toggle Sidebar", "CmdOrCtrl+Shift+S")]},
            {"id": "go", "title": "Go", "items": [entry("back", "Back", "CmdOrCtrl+["), None, entry("home", "Home")]},
            {"id": "tabs", "title": "Tabs", "items": [entry("newTab", "New Tab", "CmdOrCtrl+T"),
                                                      entry("closeTab", "Close Tab", "CmdOrCtrl+W")]},
        ]
    return {"labels": labels, "settings": entry("settings", "Settings…", "CmdOrCtrl+,"), "sections": sections}


@pytest.fixture
def driver():
    d = PageDriver()
    yield d
    d.close()


def menu_bar(display, pid, bus, want=None, timeout=60):
    """The menu bar through the accessibility tree, once `want` holds. The
    limit is generous: on a loaded machine the shell joins the accessibility
    bus and the page sends its menu late; a passing run never waits for it."""
    env = dict(display.env, DBUS_SESSION_BUS_ADDRESS=bus)
    deadline = time.monotonic() + timeout
    menus = None
    while time.monotonic() < deadline:
        out = subprocess.run(["/usr/bin/python3", ATSPI, str(pid)], env=env, capture_output=True, text=True,
                             timeout=30).stdout
        menus = json.loads(out or "null")
        if menus and (want is None or want(menus)):
            return menus
        time.sleep(0.2)
    raise AssertionError(f"menu bar not as expected: {menus}")


def names(menu):
    return [("-" if i["separator"] else i["name"]) for i in menu["items"]]


def click(display, node):
    display.x("xdotool", "mousemove", str(node["x"] + node["w"] // 2), str(node["y"] + node["h"] // 2),
              "click", "1")


def menu_actions(driver):
    return [e["detail"] for e in driver.events_of("menu-action")]


def test_page_describes_the_menu_bar_and_gets_its_choices(display, shells, session_bus, driver):
    shell = display.start(SHELL, extra_env={"DBUS_SESSION_BUS_ADDRESS": session_bus}, args=["--url", driver.url])
    shells.append(shell)
    driver.wait_ready()
    assert driver.call("set_app_menu", {"spec": spec()}) is None
    menus = menu_bar(display, shell.pid, session_bus)
    assert [m["title"] for m in menus] == ["Zorvi", "Edit", "View", "Go", "Tabs", "Window"]
    assert names(menus[0]) == ["About Zorvi", "-", "Settings…", "-", "Services", "-", "Hide Zorvi", "Hide Others",
                               "Show All", "-", "Quit Zorvi"]
    assert names(menus[1]) == ["Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"]
    assert names(menus[2]) == ["Toggle Sidebar", "-", "Enter Full Screen"]
    assert names(menus[3]) == ["Back", "-", "Home"]
    assert names(menus[5]) == ["Minimize", "Zoom"]

    # Refusals leave the installed bar as it was.
    too_many = spec(sections=[{"id": f"s{i}", "title": "S", "items": []} for i in range(5)])
    bad_both = dict(too_many, labels=dict(LABELS, edit=""))
    for body, error in [(too_many, "Too many menu sections"), (bad_both, "Invalid menu labels")]:
        with pytest.raises(CommandFailed, match=error):
            driver.call("set_app_menu", {"spec": body})
    with pytest.raises(CommandFailed, match="missing field `items`"):
        driver.call("set_app_menu", {"spec": spec(sections=[{"id": "x", "title": "X"}])})
    with pytest.raises(CommandFailed, match="Invalid menu request"):
        driver.call("show_app_menu", {"index": 0, "x": 1, "y": 2.5})
    # A member named twice never gets past the argument decoding. The page
    # API cannot write one, so its message is rewritten on the way out.
    duplicate = json.dumps({"spec": spec()}).replace('"id": "newTab",', '"id": "newTab", "id": "other",')
    answer = driver.js("""
      const send = window.postMessage;
      window.postMessage = function (message, ...rest) {
        window.postMessage = send;
        if (message && message.__zorviCall) message.__zorviCall.args = %s;
        return send.call(window, message, ...rest);
      };
      return window.__ZORVI__.core.invoke('set_app_menu', {}).then(() => 'accepted', (e) => String(e));""" %
                       json.dumps(duplicate))
    assert "duplicate field `id`" in answer
    assert [m["title"] for m in menu_bar(display, shell.pid, session_bus)][2:5] == ["View", "Go", "Tabs"]

    # A new description replaces the bar whole.
    german = dict(LABELS, edit="Bearbeiten", window="Fenster")
    assert driver.call("set_app_menu", {"spec": spec(labels=german)}) is None
    menus = menu_bar(display, shell.pid, session_bus, lambda m: m[1]["title"] == "Bearbeiten")
    assert [m["title"] for m in menus] == ["Zorvi", "Bearbeiten", "View", "Go", "Tabs", "Fenster"]

    window = display.find_window()
    display.x("xdotool", "windowactivate", "--sync", window)
    display.x("xdotool", "mousemove", "--window", window, "700", "500", "click", "1")
    driver.js("document.activeElement && document.activeElement.blur(); return null")

    # Outside inputs the shortcut belongs to the menu.
    display.x("xdotool", "key", "ctrl+t")
    assert driver.wait_for(lambda: menu_actions(driver) == ["newTab"]), menu_actions(driver)

    # In a text field, copy stays with the page: it sees the key and copies.
    driver.js("const t = document.getElementById('notes'); t.focus(); t.select(); return null")
    display.x("xdotool", "key", "ctrl+c")
    assert driver.wait_for(lambda: any(e["key"] == "c" and e["target"] == "notes"
                                       for e in driver.events_of("keydown")))
    copied = poll_until(lambda: (lambda c: c if c == "copy me from the textarea" else "")(
        display.x("xclip", "-o", "-selection", "clipboard", check=False)), 5, interval=0.1)
    assert copied == "copy me from the textarea"

    # A terminal that takes its keys keeps even the menu's own shortcut.
    driver.js("document.getElementById('term').focus(); return null")
    display.x("xdotool", "key", "ctrl+c", "ctrl+t")
    assert driver.wait_for(lambda: [e["key"] for e in driver.events_of("keydown")
                                    if e["target"] == "term" and e["key"] != "Control"] == ["c", "t"])
    # No action of its own: the item clicked below is the next action the page
    # gets, and the list of actions is checked then.

    # A click on an item of the page's own dispatches its id.
    tabs = menu_bar(display, shell.pid, session_bus)[4]
    click(display, tabs)
    opened = menu_bar(display, shell.pid, session_bus, lambda m: m[4]["items"][1]["w"] > 1)
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    display.x("import", "-window", "root", str(ARTIFACTS / "shell-menu-open.png"))
    click(display, opened[4]["items"][1])
    assert driver.wait_for(lambda: menu_actions(driver) == ["newTab", "closeTab"]), menu_actions(driver)
