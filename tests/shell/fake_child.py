#!/usr/bin/python3
"""Stands in for the bridge or the daemon child: records its pid and every
SIGTERM in a marker file. Usage: fake_child.py MARKER [ignore-term]"""
import os
import signal
import sys
import time

marker = sys.argv[1]
ignore = len(sys.argv) > 2 and sys.argv[2] == "ignore-term"


def note(text):
    with open(marker, "a") as f:
        f.write(text + "\n")


def on_term(signum, frame):
    note("TERM")
    if not ignore:
        sys.exit(0)


signal.signal(signal.SIGTERM, on_term)
note(f"started {os.getpid()}")
while True:
    time.sleep(0.05)
