"""HTTP calls to a stand-in daemon over TCP, one connection each; error
statuses come back as answers, never as exceptions."""

import http.client
import json
import urllib.parse
from typing import NamedTuple


class Answer(NamedTuple):
    status: int
    headers: http.client.HTTPMessage  # names match in any case
    body: bytes

    def json(self):
        return json.loads(self.body or b"null")


def address(daemon):
    """"host:port" of the daemon's first TCP address."""
    return daemon.addresses[0]


def call(method, url, body=None, headers=None, timeout=15):
    """`url` is "http://host:port/path?query" or the same without "http://";
    a dict or list body is sent as JSON."""
    parts = urllib.parse.urlsplit(url if "://" in url else "http://" + url)
    headers = dict(headers or {})
    if isinstance(body, (dict, list)):
        body = json.dumps(body)
        headers.setdefault("Content-Type", "application/json")
    conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=timeout)
    try:
        conn.request(method, parts.path + ("?" + parts.query if parts.query else ""), body=body, headers=headers)
        r = conn.getresponse()
        return Answer(r.status, r.headers, r.read())
    finally:
        conn.close()


def call_json(method, url, body=None, timeout=15):
    """(status, the answer's JSON or None for an empty body)."""
    got = call(method, url, body, timeout=timeout)
    return got.status, got.json()


def ok_json(method, url, body=None, timeout=15):
    """The answer's JSON; any status but 2xx fails the test."""
    got = call(method, url, body, timeout=timeout)
    assert 200 <= got.status < 300, "%s %s: %d %r" % (method, url, got.status, got.body[:300])
    return got.json()


def next_with(ws, member):
    """The next pushed message carrying `member` (others, such as the doctor's, come too)."""
    while member not in (msg := json.loads(ws.recv())):
        pass
    return msg[member]
