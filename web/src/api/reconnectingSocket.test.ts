import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ReconnectingSocket, type Backoff, type SocketLike } from "./reconnectingSocket";

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: string[] = [];
  onopen: SocketLike["onopen"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  onmessage: SocketLike["onmessage"] = null;
  send(d: string) {
    this.sent.push(d);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  message(data: string) {
    this.onmessage?.({ data });
  }
  end() {
    this.readyState = 3;
    this.onclose?.({});
  }
}

let sockets: FakeSocket[];
let refuse = false;
const factory = () => {
  if (refuse) throw new Error("bad address");
  const s = new FakeSocket();
  sockets.push(s);
  return s;
};

beforeEach(() => {
  sockets = [];
  refuse = false;
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const EVENTS: Backoff = { firstMs: 1_000, maxMs: 15_000, resetOn: "open" };
const TRANSCRIPTS: Backoff = { firstMs: 500, maxMs: 10_000, resetOn: "message" };
const DIFF: Backoff = { firstMs: 1_000, maxMs: 8_000, resetOn: "open", afterOpenMs: 1_000 };

type Step = "fail" | "open+end" | "open+msg+end";

/** Runs the steps, each on the socket of the latest attempt, and returns the wait before each next attempt. */
function waits(backoff: Backoff, steps: Step[]): { waits: number[]; failures: number[] } {
  const out = { waits: [] as number[], failures: [] as number[] };
  const r = new ReconnectingSocket("ws://x", backoff, { drop: (d) => out.failures.push(d.failures) }, factory);
  for (const [i, step] of steps.entries()) {
    if (i === 0) r.connect();
    const s = sockets.at(-1)!;
    if (step !== "fail") s.open();
    if (step === "open+msg+end") s.message("{}");
    s.end();
    const before = Date.now();
    const count = sockets.length;
    vi.advanceTimersToNextTimer();
    expect(sockets.length).toBe(count + 1);
    out.waits.push(Date.now() - before);
  }
  r.close();
  return out;
}

describe("reconnect delays", () => {
  it.each<[string, Backoff, Step[], number[]]>([
    ["events: doubles from 1 s up to 15 s", EVENTS, ["fail", "fail", "fail", "fail", "fail", "fail"], [1000, 2000, 4000, 8000, 15000, 15000]],
    ["events: an open resets the wait", EVENTS, ["fail", "fail", "open+end", "fail"], [1000, 2000, 1000, 2000]],
    ["transcripts: from 500 ms up to 10 s", TRANSCRIPTS, ["fail", "fail", "fail", "fail", "fail", "fail", "fail"], [500, 1000, 2000, 4000, 8000, 10000, 10000]],
    ["transcripts: an open without a message does not reset", TRANSCRIPTS, ["fail", "fail", "open+end", "fail"], [500, 1000, 2000, 4000]],
    ["transcripts: a message resets", TRANSCRIPTS, ["fail", "fail", "open+msg+end", "fail"], [500, 1000, 500, 1000]],
    ["diff: 1 s after an open, else 1, 2, 4, 8 s", DIFF, ["open+end", "fail", "fail", "fail", "fail", "fail"], [1000, 1000, 2000, 4000, 8000, 8000]],
    ["diff: failures count again from an open", DIFF, ["fail", "fail", "fail", "open+end", "fail", "fail"], [1000, 2000, 4000, 1000, 1000, 2000]],
  ])("%s", (_, backoff, steps, want) => {
    expect(waits(backoff, steps).waits).toEqual(want);
  });

  it("a socket that cannot be made counts as a drop", () => {
    const failures: number[] = [];
    const r = new ReconnectingSocket("ws://x", EVENTS, { drop: (d) => failures.push(d.failures) }, factory);
    refuse = true;
    r.connect();
    expect(r.active).toBe(true);
    vi.advanceTimersByTime(1000 + 2000);
    refuse = false;
    vi.advanceTimersByTime(3999);
    expect(sockets).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect([sockets.length, ...failures]).toEqual([1, 1, 2, 3]);
    r.close();
  });

  it("drops in a row are counted from the last open, the opened socket's own drop included", () => {
    expect(waits(EVENTS, ["fail", "fail", "open+end", "fail", "fail"]).failures).toEqual([1, 2, 1, 2, 3]);
  });
});

describe("control", () => {
  it("retryNow connects at once with the wait reset; pause stops retrying until connect", () => {
    const r = new ReconnectingSocket("ws://x", EVENTS, {}, factory);
    r.connect();
    r.connect();
    expect(sockets).toHaveLength(1);
    sockets[0]!.end();
    vi.advanceTimersToNextTimer();
    sockets[1]!.end();
    r.retryNow();
    expect(sockets).toHaveLength(3);
    sockets[2]!.end();
    const before = Date.now();
    vi.advanceTimersToNextTimer();
    expect(Date.now() - before).toBe(1000);
    r.pause();
    expect(sockets[3]!.readyState).toBe(3);
    vi.advanceTimersByTime(60_000);
    expect(sockets).toHaveLength(4);
    r.connect();
    expect(sockets).toHaveLength(5);
    r.close();
    r.connect();
    r.retryNow();
    vi.advanceTimersByTime(60_000);
    expect(sockets).toHaveLength(5);
  });

  it("events of a socket it let go are not heard", () => {
    const heard: string[] = [];
    const r = new ReconnectingSocket("ws://x", EVENTS, { open: () => heard.push("open"), message: (d) => heard.push(String(d)), drop: () => heard.push("drop") }, factory);
    r.connect();
    const old = sockets[0]!;
    const { onopen, onmessage, onclose } = old;
    r.retryNow();
    onopen?.({});
    onmessage?.({ data: "late" });
    onclose?.({});
    expect(heard).toEqual([]);
    sockets[1]!.open();
    sockets[1]!.message("hi");
    expect(heard).toEqual(["open", "hi"]);
    r.close();
  });

  it("sends only on an open socket", () => {
    const r = new ReconnectingSocket("ws://x", EVENTS, {}, factory);
    expect(r.send("a")).toBe(false);
    r.connect();
    expect(r.send("b")).toBe(false);
    sockets[0]!.open();
    expect(r.send("c")).toBe(true);
    expect(sockets[0]!.sent).toEqual(["c"]);
    r.close();
  });

  it("an error closes the socket, and the close schedules the retry", () => {
    const r = new ReconnectingSocket("ws://x", EVENTS, {}, factory);
    r.connect();
    const s = sockets[0]!;
    s.close = () => s.end();
    s.onerror?.({});
    expect(r.active).toBe(true);
    vi.advanceTimersToNextTimer();
    expect(sockets).toHaveLength(2);
    r.close();
  });
});
