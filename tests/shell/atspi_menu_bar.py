#!/usr/bin/python3
"""Prints the menu bar of a running GTK program as the accessibility tree
shows it: JSON [{"title", "x", "y", "w", "h", "items": [{"name", "enabled", ...}]}].
Usage: atspi_menu_bar.py PID (DISPLAY and DBUS_SESSION_BUS_ADDRESS set)."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, role, depth=0):
    if node is None or depth > 40:
        return None
    if node.get_role() == role:
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), role, depth + 1)
        if found:
            return found
    return None


def box(node):
    r = node.get_extents(Atspi.CoordType.SCREEN)
    return {"x": r.x, "y": r.y, "w": r.width, "h": r.height}


def describe(item):
    role = item.get_role()
    out = {"name": item.get_name(), "separator": role == Atspi.Role.SEPARATOR,
           "enabled": item.get_state_set().contains(Atspi.StateType.ENABLED)}
    out.update(box(item))
    return out


def main(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        bar = find(app, Atspi.Role.MENU_BAR)
        if bar is None:
            continue
        menus = []
        for j in range(bar.get_child_count()):
            menu = bar.get_child_at_index(j)
            entry = {"title": menu.get_name(), "items": []}
            entry.update(box(menu))
            for k in range(menu.get_child_count()):
                entry["items"].append(describe(menu.get_child_at_index(k)))
            menus.append(entry)
        print(json.dumps(menus))
        return 0
    print("null")
    return 0


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1])))
