"""zorvi-hook serve: binds every listener, then serves until SIGTERM."""

import argparse
import os
import signal
import sys
import threading

from . import router as router_mod
from . import server
from .state import DEFAULT_VERSION, State


def build_parser(modules):
    p = argparse.ArgumentParser(prog="zorvi-hook", description="Stand-in host daemon for tests.")
    sub = p.add_subparsers(dest="command", required=True)
    s = sub.add_parser("serve", help="serve HTTP and WebSocket routes")
    s.add_argument("--listen", action="append", default=[], metavar="HOST:PORT",
                   help="TCP address (repeatable; default 127.0.0.1:24543)")
    s.add_argument("--unix", action="append", default=[], metavar="PATH",
                   help="also serve on this unix socket (repeatable)")
    s.add_argument("--state-dir", default=None,
                   help="write pid, ready, requests.jsonl and daemon.sock here")
    s.add_argument("--version", dest="daemon_version", default=DEFAULT_VERSION,
                   help="what /v1/version reports at first")
    for m in modules:
        if hasattr(m, "add_arguments"):
            m.add_arguments(s)
    return p


def _write_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv=None):
    pkg_dir = os.path.dirname(os.path.abspath(__file__))
    modules = router_mod.load_route_modules(pkg_dir, __package__)
    args = build_parser(modules).parse_args(argv)
    listens = args.listen or ["127.0.0.1:24543"]
    unix_paths = list(args.unix)
    state_dir = args.state_dir
    if state_dir:
        os.makedirs(state_dir, exist_ok=True)
        for stale in ("ready", "daemon.sock"):
            try:
                os.remove(os.path.join(state_dir, stale))
            except FileNotFoundError:
                pass
        unix_paths.append(os.path.join(state_dir, "daemon.sock"))

    state = State(args=args, state_dir=state_dir, version=args.daemon_version)
    router = router_mod.Router()
    for m in modules:
        m.register(router)
    handler = server.make_handler(server.App(router, state))

    servers, addresses = [], []
    try:
        for text in listens:
            s = server.TCPServer(server.parse_listen(text), handler)
            servers.append(s)
            addresses.append("%s:%d" % s.server_address[:2])
        for path in unix_paths:
            servers.append(server.UnixServer(path, handler))
            addresses.append("unix:" + path)
    except (OSError, ValueError) as e:
        print("zorvi-hook: cannot listen: %s" % e, file=sys.stderr)
        return 1

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    server.serve(servers)
    if state_dir:
        _write_atomic(os.path.join(state_dir, "pid"), "%d\n" % os.getpid())
        _write_atomic(os.path.join(state_dir, "ready"), "".join(a + "\n" for a in addresses))
    print("zorvi-hook listening on " + " ".join(addresses), flush=True)
    while not stop.wait(3600):
        pass
    for s in servers:
        s.server_close()
    for path in unix_paths:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass
    if state_dir:
        for name in ("ready", "pid"):
            try:
                os.remove(os.path.join(state_dir, name))
            except FileNotFoundError:
                pass
    return 0
