import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SocketLike } from "../api/reconnectingSocket";
import { DiffEvents, quietAfter } from "./diffEvents";

class Sock implements SocketLike {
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
  msg(m: unknown) {
    this.onmessage?.({ data: typeof m === "string" ? m : JSON.stringify(m) });
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
}

let socks: Sock[];
const factory = () => {
  const s = new Sock();
  socks.push(s);
  return s;
};

beforeEach(() => {
  socks = [];
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("diff events", () => {
  it("each event reloads; the file view waits for 200 ms of quiet", () => {
    const events: string[] = [];
    let reloads = 0;
    const fileReload = quietAfter(() => reloads++);
    const d = new DiffEvents("ws://x", (type) => {
      events.push(type);
      fileReload();
    }, factory);
    d.start();
    socks[0]!.open();
    for (let i = 0; i < 3; i++) {
      socks[0]!.msg({ type: "change" });
      vi.advanceTimersByTime(150);
    }
    expect(reloads).toBe(0);
    vi.advanceTimersByTime(50);
    expect([events.length, reloads]).toEqual([3, 1]);
    socks[0]!.drop();
    vi.advanceTimersByTime(1000);
    expect(socks).toHaveLength(2);
    socks[1]!.drop();
    vi.advanceTimersByTime(999);
    expect(socks).toHaveLength(2);
    vi.advanceTimersByTime(1);
    socks[2]!.drop();
    vi.advanceTimersByTime(1999);
    expect(socks).toHaveLength(3);
    d.stop();
  });
});
