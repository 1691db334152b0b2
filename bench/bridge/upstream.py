#!/usr/bin/python3
"""A fast HTTP/1.1 upstream for the proxy bench, run inside a fixture host's
namespace: every answer leaves in one send (head and body together), so no
path meets delayed ACK. Keep-alive, one thread per connection.

  GET  /v1/version      a small JSON answer
  GET  /big             BIG bytes of a fixed pseudo-random pattern
  POST /upload          reads the body (Content-Length), answers its length;
                        with ?crc=1 also its CRC-32

Usage: upstream.py PORT BIG"""

import random
import socket
import sys
import threading
import zlib

PORT = int(sys.argv[1])
BIG = int(sys.argv[2])
PATTERN = random.Random(22).randbytes(BIG)
VERSION = b'{"version":"0.5.0"}'


def answer(body, ctype=b"application/json"):
    return b"HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n%s" % (ctype, len(body), body)


VERSION_ANSWER = answer(VERSION)
BIG_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n" % BIG


def serve(conn):
    buf = bytearray()
    sink = bytearray(1 << 20)
    with conn:
        while True:
            while b"\r\n\r\n" not in buf:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                buf += chunk
            end = buf.index(b"\r\n\r\n") + 4
            head = bytes(buf[:end]).decode("latin-1")
            del buf[:end]
            line, *fields = head.split("\r\n")
            method, target, _ = line.split(" ")
            length = 0
            for f in fields:
                name, _, value = f.partition(":")
                if name.strip().lower() == "content-length":
                    length = int(value)
            if method == "GET" and target == "/v1/version":
                conn.sendall(VERSION_ANSWER)
            elif method == "GET" and target == "/big":
                conn.sendall(BIG_HEAD)
                conn.sendall(PATTERN)
            elif method == "POST" and target.startswith("/upload"):
                want_crc = target.endswith("crc=1")
                got = min(len(buf), length)
                crc = zlib.crc32(bytes(buf[:got])) if want_crc else 0
                del buf[:got]
                view = memoryview(sink)
                while got < length:
                    n = conn.recv_into(view, min(len(sink), length - got))
                    if n == 0:
                        return
                    if want_crc:
                        crc = zlib.crc32(view[:n], crc)
                    got += n
                body = b'{"length":%d,"crc":%d}' % (got, crc)
                conn.sendall(answer(body))
            else:
                conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", PORT))
    listener.listen(64)
    print("ready", flush=True)
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
