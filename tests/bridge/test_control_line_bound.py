"""A remote multiplexer that writes one endless line: the control stream
ends with a clear reason and the bridge's memory stays bounded."""

import os
import tempfile
import time
import urllib.parse

import pytest
import websocket

from zorvitest import procs
from zorvitest.bridge import TOKEN_HEADER

# The bridge may hold one line of 1 MiB and what its reads add to it.
GROWTH_LIMIT_KIB = 32 * 1024


@pytest.mark.parametrize("mux, pane, reason", [
    ("tmux", "%0", b"tmux control line longer than 1048576 bytes"),
    ("herdr", "p1", b"herdr control record longer than 1048576 bytes"),
])
def test_an_endless_line_ends_the_stream_with_bounded_memory(remote_host, start_bridge, mux, pane, reason):
    d = tempfile.mkdtemp(prefix="zb-", dir="/tmp")
    endless = os.path.join(d, "endless")
    with open(endless, "w") as f:
        f.write("#!/bin/sh\nexec cat /dev/zero\n")
    os.chmod(endless, 0o755)
    host = remote_host()
    host.daemon.script("/v1/mux/binary", status=200, json_body={"path": endless, "os": "linux"})
    bridge = start_bridge()
    before = procs.rss_kib(bridge.proc.pid)
    q = {"mux": mux, "host": host.target(), "pane": pane}
    path = "/gateway/v1/pty?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)
    ws = websocket.create_connection(bridge.ws_url(path), header=["%s: %s" % (TOKEN_HEADER, bridge.token)],
                                     timeout=20)
    peak = before
    close = None
    end = time.monotonic() + 30
    try:
        ws.settimeout(0.2)
        while close is None and time.monotonic() < end:
            peak = max(peak, procs.rss_kib(bridge.proc.pid))
            assert peak - before < GROWTH_LIMIT_KIB, "bridge grew by %d KiB" % (peak - before)
            try:
                op, data = ws.recv_data(control_frame=True)
            except websocket.WebSocketTimeoutException:
                continue
            if op == websocket.ABNF.OPCODE_CLOSE:
                close = (int.from_bytes(data[:2], "big"), data[2:])
    finally:
        ws.close()
        os.remove(endless)
        os.rmdir(d)
    assert close == (1000, reason)
    bridge.stop()
    host.assert_no_strays()
