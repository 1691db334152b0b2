"""A loopback HTTPS update feed for the updater tests: a test CA made with
openssl, minisign keys made with Debian's minisign, release archives built
with tarfile, and a server whose routes can answer, redirect, stall or
trickle."""
import base64
import http.server
import io
import json
import pathlib
import ssl
import subprocess
import sys
import tarfile
import threading
import time


def make_ca(folder: pathlib.Path):
    """A CA and a server certificate for 127.0.0.1; returns (ca, cert, key)."""
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca, key, csr, cert = (folder / n for n in ("ca.key", "ca.pem", "srv.key", "srv.csr", "srv.pem"))
    ext = folder / "srv.ext"
    ext.write_text("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    run = lambda *args: subprocess.run(args, check=True, capture_output=True)  # noqa: E731
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=zorvi test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "2", "-extfile", ext)
    return ca, cert, key


class SigningKey:
    """A minisign key pair made by minisign itself."""

    def __init__(self, folder: pathlib.Path, name: str):
        folder.mkdir(parents=True, exist_ok=True)
        self.folder = folder
        self.pub = folder / f"{name}.pub"
        self.key = folder / f"{name}.key"
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", self.pub, "-s", self.key],
                       check=True, capture_output=True)

    def sign(self, data: bytes, comment: str, legacy=False) -> str:
        """The ".minisig" text for `data` with the trusted comment `comment`."""
        archive = self.folder / "to-sign"
        archive.write_bytes(data)
        sig = self.folder / "to-sign.minisig"
        subprocess.run(["minisign", "-S", *(["-l"] if legacy else []), "-s", self.key, "-t", comment,
                        "-x", sig, "-m", archive], check=True, capture_output=True)
        return sig.read_text()


def program(version: str) -> bytes:
    """A stand-in zorvi-desktop that records that it ran, which one, its
    arguments, and the children its process had when it started (an exec
    keeps the process, and with it any child the old program left)."""
    return (f'#!/bin/sh\nread -r kids < /proc/$$/task/$$/children\n'
            f'echo "children:$kids" > "$ZORVI_TEST_MARKER.children"\n'
            f'printf "%s\\n" "$@" > "$ZORVI_TEST_MARKER.args"\n'
            f'echo "restarted {version}" > "$ZORVI_TEST_MARKER"\n').encode()


BRIDGE = b"#!/bin/sh\nexit 0\n"


def archive(members) -> bytes:
    """A .tar.gz from (name, kind, payload, mode) tuples; kind is "file",
    "dir", "symlink" or "hardlink" (payload: bytes or the link target)."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, kind, payload, mode in members:
            info = tarfile.TarInfo(name)
            info.mode = mode
            info.mtime = int(time.time())
            if kind == "file":
                info.size = len(payload)
                tar.addfile(info, io.BytesIO(payload))
                continue
            info.type = {"dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE}[kind]
            if kind != "dir":
                info.linkname = payload
            tar.addfile(info)
    return out.getvalue()


def release_archive(version: str, extra=()) -> bytes:
    return archive([("zorvi-desktop", "file", program(version), 0o755),
                    ("zorvi-desktop-bridge", "file", BRIDGE, 0o755),
                    ("lib", "dir", None, 0o755),
                    ("lib/data.txt", "file", b"data of " + version.encode(), 0o644),
                    ("lib/link", "symlink", "data.txt", 0o777), *extra])


def feed(version: str, url: str, signature: str, platform="linux-x86_64") -> bytes:
    entry = {"url": url, "signature": base64.b64encode(signature.encode()).decode()}
    return json.dumps({"version": version, "notes": "test", "platforms": {platform: entry}}).encode()


class FeedServer:
    """HTTPS on 127.0.0.1. Each route holds a list of answers served in turn
    (the last one repeats): ("body", bytes), ("status", code),
    ("redirect", location), ("stall", bytes sent before going quiet),
    ("trickle", bytes, seconds between bytes; never completes) or
    ("slow", bytes, seconds between four parts; completes)."""

    def __init__(self, cert, key):
        self.routes = {}
        self.requests = []
        self.stop = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                # The handshake runs here, in the connection's own thread: done
                # in accept, one client slow to say hello held up every other.
                self.request.settimeout(30)
                try:
                    self.request.do_handshake()
                finally:
                    self.request.settimeout(None)
                super().setup()

            def do_GET(self):
                server.requests.append(self.path)
                answers = server.routes.get(self.path)
                if not answers:
                    return self.answer(404, b"not found")
                kind, *rest = answers.pop(0) if len(answers) > 1 else answers[0]
                if kind == "body":
                    return self.answer(200, rest[0])
                if kind == "status":
                    return self.answer(rest[0], b"error")
                if kind == "redirect":
                    self.send_response(302)
                    self.send_header("Location", rest[0])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                data = rest[0]
                self.send_response(200)
                self.send_header("Content-Length", str(len(data) + (0 if kind == "slow" else 1000)))
                self.end_headers()
                if kind == "slow":
                    step = len(data) // 4 + 1
                    for i in range(0, len(data), step):
                        self.wfile.write(data[i:i + step])
                        self.wfile.flush()
                        if server.stop.wait(rest[1]):
                            return
                    return
                if kind == "stall":
                    self.wfile.write(data)
                    self.wfile.flush()
                    server.stop.wait(60)
                    return
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    if server.stop.wait(rest[1]):
                        return

            def answer(self, code, body):
                self.send_response(code)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        default_handle_error = self.httpd.handle_error

        def handle_error(request, client_address):
            # a client that leaves during the handshake is no fault of the server
            if not isinstance(sys.exc_info()[1], OSError):
                default_handle_error(request, client_address)
        self.httpd.handle_error = handle_error
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True, do_handshake_on_connect=False)
        self.url = f"https://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.stop.set()
        self.httpd.shutdown()
        self.httpd.server_close()
