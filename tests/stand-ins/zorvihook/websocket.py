"""Server side of RFC 6455 over an already upgraded connection."""

import base64
import hashlib
import queue
import struct
import threading

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

OP_CONT, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0x0, 0x1, 0x2, 0x8, 0x9, 0xA


def accept_key(key):
    return base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()


class Message:
    def __init__(self, kind, data):
        self.kind = kind
        self.data = data

    def __repr__(self):
        return "Message(%r, %r)" % (self.kind, self.data)


class ProtocolError(Exception):
    pass


class WebSocket:
    """One accepted WebSocket; a reader thread answers pings and closes."""

    MAX_MESSAGE = 64 << 20

    def __init__(self, rfile, wfile, sock):
        self._rfile = rfile
        self._wfile = wfile
        self._sock = sock
        self._send_lock = threading.Lock()
        self._inbox = queue.Queue()
        self._close_sent = False
        self._peer_closed = threading.Event()
        self.closed = False
        self.close_code = None
        self.close_reason = ""
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()

    # sending

    def _send_frame(self, opcode, payload):
        head = bytearray([0x80 | opcode])
        n = len(payload)
        if n < 126:
            head.append(n)
        elif n < 1 << 16:
            head.append(126)
            head += struct.pack("!H", n)
        else:
            head.append(127)
            head += struct.pack("!Q", n)
        with self._send_lock:
            if self._close_sent:
                raise ConnectionError("websocket closed")
            if opcode == OP_CLOSE:
                self._close_sent = True
            self._wfile.write(bytes(head) + payload)
            self._wfile.flush()

    def send_text(self, text):
        self._send_frame(OP_TEXT, text.encode())

    def send_binary(self, data):
        self._send_frame(OP_BINARY, bytes(data))

    def send(self, data):
        if isinstance(data, str):
            self.send_text(data)
        else:
            self.send_binary(data)

    def ping(self, data=b""):
        self._send_frame(OP_PING, bytes(data))

    def close(self, code=1000, reason="", wait=2.0):
        """Starts the close handshake and waits for the peer's close frame."""
        payload = b"" if code is None else struct.pack("!H", code) + reason.encode()
        try:
            self._send_frame(OP_CLOSE, payload)
        except (ConnectionError, OSError):
            pass
        self._peer_closed.wait(wait)
        self.closed = True

    # receiving

    def receive(self, timeout=None):
        """Next message, or None when closed or when the timeout passed."""
        try:
            msg = self._inbox.get(timeout=timeout)
        except queue.Empty:
            return None
        if msg is None:
            self._inbox.put(None)
        return msg

    def _read_exact(self, n):
        data = self._rfile.read(n)
        if data is None or len(data) < n:
            raise ConnectionError("peer went away")
        return data

    def _read_frame(self):
        b0, b1 = self._read_exact(2)
        fin, opcode = bool(b0 & 0x80), b0 & 0x0F
        if b0 & 0x70:
            raise ProtocolError("reserved bits set")
        if not b1 & 0x80:
            raise ProtocolError("client frame not masked")
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack("!H", self._read_exact(2))[0]
        elif n == 127:
            n = struct.unpack("!Q", self._read_exact(8))[0]
        if n > self.MAX_MESSAGE:
            raise ProtocolError("frame too large")
        mask = self._read_exact(4)
        data = bytearray(self._read_exact(n))
        for i in range(n):
            data[i] ^= mask[i & 3]
        return fin, opcode, bytes(data)

    def _read_loop(self):
        parts, kind = [], None
        try:
            while True:
                fin, opcode, data = self._read_frame()
                if opcode == OP_PING:
                    self._send_frame(OP_PONG, data)
                elif opcode == OP_PONG:
                    pass
                elif opcode == OP_CLOSE:
                    self._on_close(data)
                    return
                elif opcode in (OP_TEXT, OP_BINARY, OP_CONT):
                    if opcode != OP_CONT:
                        kind, parts = ("text" if opcode == OP_TEXT else "binary"), []
                    elif kind is None:
                        raise ProtocolError("continuation without start")
                    parts.append(data)
                    if fin:
                        body = b"".join(parts)
                        self._inbox.put(Message(kind, body.decode() if kind == "text" else body))
                        kind, parts = None, []
                else:
                    raise ProtocolError("unknown opcode %d" % opcode)
        except ProtocolError:
            try:
                self._send_frame(OP_CLOSE, struct.pack("!H", 1002))
            except (ConnectionError, OSError):
                pass
        except (ConnectionError, OSError, ValueError):
            pass
        self.closed = True
        self._peer_closed.set()
        self._inbox.put(None)

    def _on_close(self, data):
        if len(data) >= 2:
            self.close_code = struct.unpack("!H", data[:2])[0]
            self.close_reason = data[2:].decode(errors="replace")
        # Answer with the same code, as RFC 6455 suggests.
        try:
            self._send_frame(OP_CLOSE, data[:2])
        except (ConnectionError, OSError):
            pass
        self.closed = True
        self._peer_closed.set()
        self._inbox.put(None)
