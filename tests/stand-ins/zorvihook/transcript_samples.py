"""A claude-family transcript with every kind of entry the chat view shows:
user and agent messages, thinking, tool calls with results (one failing),
a subagent, images, compaction and interruption marks and turn durations."""

import base64
import zlib
import struct


def _png(w=48, h=32, rgb=(90, 140, 230)):
    raw = b"".join(b"\x00" + bytes(rgb) * w for _ in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


PNG = _png()
SUBAGENTS = [{"agentId": "sub-1", "toolUseId": "toolu_task", "name": "explorer", "description": "Find every caller of retryDelay",
              "agentType": "Explore", "status": "completed", "startedAt": "2026-01-05T10:00:20Z", "updatedAt": "2026-01-05T10:00:40Z"}]


def _u(line, content, ts="2026-01-05T10:00:00Z"):
    return {"line": line, "type": "user", "timestamp": ts, "message": {"role": "user", "content": content}}


def _a(line, content):
    return {"line": line, "type": "assistant", "timestamp": "2026-01-05T10:00:10Z", "message": {"role": "assistant", "content": content}}


def sample():
    img = {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": base64.b64encode(PNG).decode()}}
    return [
        _u(0, "The reconnect backoff looks wrong. Can you check `retryDelay`?"),
        _a(1, [{"type": "thinking", "thinking": "The delay should double from 1 s and stop at 15 s."},
               {"type": "text", "text": "Let me look at how the delay grows."},
               {"type": "tool_use", "id": "toolu_read", "name": "Read", "input": {"file_path": "web/src/lib/events.ts"}}]),
        _u(2, [{"type": "tool_result", "tool_use_id": "toolu_read", "content": "export const FIRST_DELAY_MS = 1_000;\nexport const MAX_DELAY_MS = 15_000;"}]),
        _a(3, [{"type": "tool_use", "id": "toolu_task", "name": "Task", "input": {"description": "Find every caller of retryDelay", "subagent_type": "Explore"}}]),
        _a(4, [{"type": "tool_use", "id": "toolu_test", "name": "Bash", "input": {"command": "npm test -- events"}}]),
        _u(5, [{"type": "tool_result", "tool_use_id": "toolu_test", "is_error": True, "content": "FAIL events.test.ts > backoff\nexpected 8000, got 16000"}]),
        _a(6, [{"type": "text", "text": (
            "## What is wrong\n\nThe delay doubles **before** the cap is applied, so the fourth retry waits $2^4 = 16$ s:\n\n"
            "$$\nd_n = \\min(1000 \\cdot 2^{n}, 15000)\n$$\n\n"
            "| attempt | delay |\n|---|---|\n| 1 | 1 s |\n| 4 | 8 s |\n\n"
            "```ts\nconst next = Math.min(this.delay * 2, MAX_DELAY_MS);\nthis.delay = next;\n```\n\n"
            "- [x] found the cause\n- [ ] fix it\n\nSee [the MDN page](https://developer.mozilla.org/en-US/docs/Web/API/WebSocket).")},
               img]),
        {"line": 7, "type": "system", "subtype": "turn_duration", "durationMs": 74_000},
        {"line": 8, "type": "system", "subtype": "compact_boundary"},
        _u(9, [{"type": "text", "text": "Here is the screenshot of the failing run"}, img], "2026-01-05T10:05:00Z"),
        _a(10, [{"type": "text", "text": "Fixing it now."}]),
        _u(11, [{"type": "text", "text": "[Request interrupted by user]"}], "2026-01-05T10:05:30Z"),
    ]


def sample_threads():
    """The subagent's own thread, by agent id."""
    return {"sub-1": [
        _u(0, "Find every caller of retryDelay"),
        _a(1, [{"type": "tool_use", "id": "toolu_grep", "name": "Grep", "input": {"pattern": "retryDelay"}}]),
        _u(2, [{"type": "tool_result", "tool_use_id": "toolu_grep", "content": "web/src/lib/events.ts:41\nweb/src/lib/socket.ts:88"}]),
        _a(3, [{"type": "text", "text": "Two callers: events.ts line 41 and socket.ts line 88."}]),
    ]}
