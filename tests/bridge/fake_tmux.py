#!/usr/bin/python3
"""A scripted tmux in control mode: canned reply blocks, tmux's own pairing rules.

  fake_tmux.py -u -C attach [-t S]

Behaves like `tmux -C` towards its client: one %begin/%end (or %error)
block per command, commands on one line split at " ; ", and, as tmux does,
the rest of a line is skipped without any block once a command fails. An
empty line or the end of input ends it with %exit.

$ZORVI_FAKE_TMUX_DIR/script.json lists rules tried in order, the first whose
"prefix" starts the command answers it (with "times" it applies that often):
  [{"prefix": "capture-pane -p -e -t", "lines": ["boom"], "failed": true, "times": 1}]
Commands without a rule succeed with no lines. Every input line is appended
to $ZORVI_FAKE_TMUX_DIR/input.log.
"""

import json
import os
import sys
import time


def main():
    d = os.environ.get("ZORVI_FAKE_TMUX_DIR", "")
    try:
        with open(os.path.join(d, "script.json")) as f:
            rules = json.load(f)
    except (OSError, ValueError):
        rules = []
    out = sys.stdout
    number = 100
    stamp = int(time.time())

    def block(lines, failed, flags):
        nonlocal number
        number += 1
        out.write("%%begin %d %d %d\n" % (stamp, number, flags))
        for line in lines:
            out.write(line + "\n")
        out.write("%%%s %d %d %d\n" % ("error" if failed else "end", stamp, number, flags))

    block([], False, 0)  # the attach command itself
    out.write("%session-changed $0 main\n")
    out.flush()
    for raw in sys.stdin:
        line = raw.rstrip("\n")
        with open(os.path.join(d, "input.log"), "a") as f:
            f.write(line + "\n")
        if not line:
            break
        for command in line.split(" ; "):
            rule = next((r for r in rules if command.startswith(r["prefix"]) and r.get("times", 1) > 0), None)
            if rule is not None and "times" in rule:
                rule["times"] -= 1
            lines = rule.get("lines", []) if rule else []
            failed = bool(rule and rule.get("failed"))
            block(lines, failed, 1)
            if failed:
                break
        out.flush()
    out.write("%exit\n")
    out.flush()


if __name__ == "__main__":
    main()
