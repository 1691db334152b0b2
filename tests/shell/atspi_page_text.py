#!/usr/bin/python3
"""Prints the headings and buttons of the page a running shell shows, and
what has the focus, as the accessibility tree gives them: JSON
{"headings": [...], "buttons": [{"name", "x", "y", "w", "h"}], "focused": [{"role", "name"}]}.
Usage: atspi_page_text.py PID (DISPLAY and DBUS_SESSION_BUS_ADDRESS set)."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def text_of(node):
    name = node.get_name()
    if name:
        return name
    try:
        text = node.get_text_iface()
        return text.get_text(0, text.get_character_count()) if text else ""
    except Exception:
        return ""


def walk(node, found, depth=0):
    if node is None or depth > 60:
        return
    try:
        role = node.get_role()
        count = node.get_child_count()
    except GLib.Error:
        return  # a page being replaced takes its nodes with it
    try:
        if node.get_state_set().contains(Atspi.StateType.FOCUSED):
            found["focused"].append({"role": node.get_role_name(), "name": text_of(node)})
    except GLib.Error:
        pass
    if role == Atspi.Role.HEADING:
        found["headings"].append(text_of(node))
    elif role == Atspi.Role.PUSH_BUTTON:
        r = node.get_extents(Atspi.CoordType.SCREEN)
        found["buttons"].append({"name": text_of(node), "x": r.x, "y": r.y, "w": r.width, "h": r.height})
    for i in range(count):
        walk(node.get_child_at_index(i), found, depth + 1)


def main(pid):
    desktop = Atspi.get_desktop(0)
    found = {"headings": [], "buttons": [], "focused": []}
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            walk(app, found)
    print(json.dumps(found, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1])))
