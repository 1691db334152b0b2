import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SocketLike } from "../api/reconnectingSocket";
import { TranscriptStreams, transcriptUrl, type TranscriptKey } from "./transcripts";

class Sock implements SocketLike {
  readyState = 0;
  sent: Array<Record<string, unknown>> = [];
  onopen: SocketLike["onopen"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  onmessage: SocketLike["onmessage"] = null;
  constructor(readonly url: string) {}
  send(d: string) {
    this.sent.push(JSON.parse(d));
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
  msg(m: unknown) {
    this.onmessage?.({ data: typeof m === "string" ? m : JSON.stringify(m) });
  }
}

let socks: Sock[];
const factory = (u: string) => {
  const s = new Sock(u);
  socks.push(s);
  return s;
};
const key = (session: string, tabId = "t1"): TranscriptKey => ({ tabId, host: "", mux: "", source: "claude", session });
const lines = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => ({ line: from + i, text: `l${from + i}` }));

beforeEach(() => {
  socks = [];
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("transcript stream", () => {
  it("URLs: subagents for claude and qoder, agent for a subagent's thread", () => {
    const loc = { protocol: "http:", host: "h:1" };
    expect(transcriptUrl(key("s"), loc)).toBe("ws://h:1/gateway/v1/transcripts?session=s&source=claude&subagents=1");
    expect(transcriptUrl({ ...key("s"), source: "codex", host: "u@b" }, loc)).toBe(
      "ws://h:1/gateway/hosts/u%40b/v1/transcripts?session=s&source=codex",
    );
    expect(transcriptUrl({ ...key("s"), agent: "a1" }, loc)).toContain("&agent=a1");
  });

  it("backlog, appends, older pages and reset, sorted by line", () => {
    const t = new TranscriptStreams(factory);
    const s = t.acquire(key("s"));
    socks[0]!.open();
    socks[0]!.msg({ type: "backlog", startLine: 10, hasMore: true, entries: [{ line: 11 }, { line: 10 }] });
    expect(s.status).toBe("live");
    socks[0]!.msg({ entries: [{ line: 13 }, { line: 12 }, { line: 11 }] });
    expect(s.loadOlder()).toBe(true);
    expect(socks[0]!.sent).toEqual([{ type: "older", beforeLine: 10, limit: 75 }]);
    socks[0]!.msg({ type: "older", startLine: 0, hasMore: false, entries: [{ line: 9 }, { line: 0 }] });
    expect(s.entries.map((e) => e.line)).toEqual([0, 9, 10, 11, 12, 13]);
    expect(s.loadOlder()).toBe(false);
    socks[0]!.msg("not json");
    socks[0]!.msg({ type: "subagents", subagents: [{ agentId: "a", status: "weird" }, { agentId: "b", status: "failed" }, { nope: 1 }] });
    expect(s.subagents.map((x) => [x.agentId, x.status])).toEqual([["a", "running"], ["b", "failed"]]);
    socks[0]!.msg({ type: "error" });
    expect(s.status).toBe("error");
    socks[0]!.msg({ type: "reset" });
    expect(s.entries).toEqual([]);
  });

  it("catching up from line 500 against a backlog starting at 900 fetches older pages until 500", () => {
    const t = new TranscriptStreams(factory);
    const s = t.acquire(key("s"));
    socks[0]!.open();
    socks[0]!.msg({ type: "backlog", startLine: 500, hasMore: true, entries: lines(500, 1000) });
    socks[0]!.drop();
    expect(s.status).toBe("connecting");
    vi.advanceTimersByTime(500);
    const s2 = socks[1]!;
    s2.open();
    s2.msg({ type: "backlog", startLine: 900, hasMore: true, entries: lines(900, 1100) });
    const asked: number[] = [];
    for (let start = 900; ; ) {
      const req = s2.sent.at(-1);
      if (!req || req.beforeLine !== start) break;
      asked.push(start);
      expect(s.status).toBe("connecting");
      start -= 75;
      s2.msg({ type: "older", startLine: start, hasMore: true, entries: lines(start, start + 75) });
    }
    expect(asked).toEqual([900, 825, 750, 675, 600, 525]);
    expect(s.status).toBe("live");
    expect(s.entries[0]!.line).toBe(450);
    expect(s.entries.at(-1)!.line).toBe(1099);
  });

  it("reconnects after 500 ms doubling to 10 s; any message resets the delay", () => {
    const t = new TranscriptStreams(factory);
    t.acquire(key("s"));
    const gaps: number[] = [];
    for (let i = 0; i < 7; i++) {
      const before = Date.now();
      socks.at(-1)!.drop();
      vi.advanceTimersToNextTimer();
      gaps.push(Date.now() - before);
    }
    expect(gaps).toEqual([500, 1000, 2000, 4000, 8000, 10000, 10000]);
    socks.at(-1)!.msg({ type: "subagents", subagents: [] });
    socks.at(-1)!.drop();
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(499);
    expect(socks).toHaveLength(8);
    vi.advanceTimersByTime(1);
    expect(socks).toHaveLength(9);
  });
});

describe("a stream opened before the page named its tab", () => {
  it("is the stream that tab finds, not a second one loading the transcript again, and closes with the tab", () => {
    const t = new TranscriptStreams(factory, () => "t1");
    const first = t.acquire(key("s", ""));
    socks[0]!.open();
    socks[0]!.msg({ type: "backlog", startLine: 0, entries: lines(0, 3) });
    t.release(first);
    expect(t.peek(key("s", "t1"))).toBe(first);
    const again = t.acquire(key("s", "t1"));
    expect(again).toBe(first);
    expect(socks).toHaveLength(1);
    expect(again.entries.map((e) => e.line)).toEqual([0, 1, 2]);
    t.dropTab("t1");
    expect(socks[0]!.readyState).toBe(3);
  });

  it("is not taken for another conversation, and a stream of a named tab is not taken by another tab", () => {
    const t = new TranscriptStreams(factory);
    const loose = t.acquire(key("a", ""));
    const inT2 = t.acquire(key("b", "t2"));
    expect(t.acquire(key("c", "t1"))).not.toBe(loose);
    expect(t.acquire(key("b", "t1"))).not.toBe(inT2);
    expect(t.peek(key("a", "t1"))).toBe(loose);
    expect(socks).toHaveLength(4);
  });
});

describe("transcript eviction", () => {
  it("with 25 idle streams in the active tab the oldest idle one is dropped", () => {
    const t = new TranscriptStreams(factory, () => "t1");
    const all = Array.from({ length: 25 }, (_, i) => t.acquire(key(`s${i}`)));
    const other = t.acquire(key("x", "t2"));
    all.forEach((s) => {
      vi.advanceTimersByTime(1);
      t.release(s);
    });
    t.release(other);
    expect(t.size).toBe(25);
    expect(t.has(key("s0"))).toBe(false);
    expect(t.has(key("s1"))).toBe(true);
    expect(t.has(key("x", "t2"))).toBe(true);
  });

  it("idle streams above 32 MiB in all are dropped oldest first; streams in use never", () => {
    const t = new TranscriptStreams(factory, () => "t1");
    const big = "x".repeat(6 * 1024 * 1024);
    const streams = ["a", "b", "c"].map((n) => t.acquire(key(n, "t9")));
    streams.forEach((_, i) => socks[i]!.msg({ entries: [{ line: 1, big }] }));
    const busy = t.acquire(key("busy", "t9"));
    socks[3]!.msg({ entries: [{ line: 1, big: big + big }] });
    t.release(streams[0]!);
    vi.advanceTimersByTime(1);
    t.release(streams[1]!);
    expect(t.size).toBe(4);
    vi.advanceTimersByTime(1);
    t.release(streams[2]!);
    expect([t.has(key("a", "t9")), t.has(key("b", "t9")), t.has(key("c", "t9")), t.has(key("busy", "t9"))]).toEqual([false, true, true, true]);
    expect(busy.holders).toBe(1);
    // megabytes of JSON: slow on a loaded machine, so a wide limit rather than the default 5 s
  }, 60_000);
});
