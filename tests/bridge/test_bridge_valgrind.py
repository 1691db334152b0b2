"""The bridge under valgrind: started, asked for a forwards listing, and
stopped, with no memory error on the way out."""

import json
import re
import shutil
import signal

import pytest


def test_forwards_listing_and_stop_have_no_memory_error(start_bridge, bridge_binary, tmp_path):
    if shutil.which("valgrind") is None:
        pytest.skip("valgrind is not installed (run scripts/setup)")
    log = tmp_path / "valgrind.log"
    wrapper = tmp_path / "bridge-under-valgrind"
    wrapper.write_text("#!/bin/sh\nexec valgrind --error-exitcode=99 --log-file='%s' '%s' \"$@\"\n"
                       % (log, bridge_binary))
    wrapper.chmod(0o755)
    b = start_bridge(binary=str(wrapper), timeout=60)
    status, _, body = b.request("GET", "/v1/hosts/forwards", timeout=60)
    assert status == 200, body
    assert isinstance(json.loads(body)["forwards"], list)
    b.proc.send_signal(signal.SIGTERM)
    assert b.proc.wait(timeout=60) == 0, log.read_text()[-3000:]
    summary = re.search(r"ERROR SUMMARY: (\d+) errors", log.read_text())
    assert summary and summary.group(1) == "0", log.read_text()[-3000:]

