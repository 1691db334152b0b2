#!/usr/bin/python3
"""Serves the terminal bench page through the real stack: a fixture host
(sshd in its own network namespace, the stand-in daemon, a herdr stand-in
that floods text), the bridge, and the embedded web server relaying the
page's "/gateway/" requests to the bridge. Prints one JSON line with the
page's address and the host target, then stays up until standard input
closes. Run as root by bench/web/terminal.mjs."""

import json
import sys

from stack import relay_stack


def main():
    with relay_stack(sys.argv[1]) as (_lab, host, bridge, url):
        print(json.dumps({"url": url, "host": host.target(), "bridge_pid": bridge.proc.pid}), flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    main()
