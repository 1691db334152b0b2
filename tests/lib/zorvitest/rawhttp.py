"""Reading HTTP/1.1 answers off a raw socket, exactly by their framing, for
tests that must send bytes no HTTP client library would."""


def read_head(sock, buf=b""):
    """(status, headers with lower-case names, bytes after the head), or None
    when the peer closes before a whole head."""
    while b"\r\n\r\n" not in buf:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        buf += chunk
    head, _, rest = buf.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(lines[0].split(" ")[1]), headers, rest


def _fill(sock, rest, n, what):
    while len(rest) < n:
        chunk = sock.recv(65536)
        assert chunk, what
        rest += chunk
    return rest


def read_body(sock, headers, rest):
    """(body, bytes after it) by Content-Length or chunks; fails on an answer
    cut short (a chunked one without its last chunk included)."""
    if "content-length" in headers:
        n = int(headers["content-length"])
        rest = _fill(sock, rest, n, "body cut short")
        return rest[:n], rest[n:]
    assert headers.get("transfer-encoding") == "chunked", headers
    body = b""
    while True:
        while b"\r\n" not in rest:
            rest = _fill(sock, rest, len(rest) + 1, "chunked answer cut short (no last chunk)")
        line, _, rest = rest.partition(b"\r\n")
        size = int(line.split(b";")[0], 16)
        rest = _fill(sock, rest, size + 2, "chunked answer cut short")
        body += rest[:size]
        rest = rest[size + 2:]
        if size == 0:
            return body, rest
