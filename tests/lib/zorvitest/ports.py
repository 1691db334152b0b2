"""Local TCP ports for tests that forward them."""

import random
import socket


def free_port():
    """A free port below the ephemeral range, so no outgoing connection of a
    busy machine takes it between the test's steps."""
    lo, _ = (int(x) for x in open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
    while True:
        port = random.randrange(10000, lo)
        if not port_bound(port):
            return port


def port_bound(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return False
        except OSError:
            return True
