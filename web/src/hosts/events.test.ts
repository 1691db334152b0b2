import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SocketLike } from "../api/reconnectingSocket";
import { EventStream, EventStreams } from "./events";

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
  fail() {
    this.readyState = 3;
    this.onclose?.({});
  }
}

let sockets: FakeSocket[];
const make = (mux = "") =>
  new EventStream("devbox", mux, () => {
    const s = new FakeSocket();
    sockets.push(s);
    return s;
  }, "ws://x/events");

beforeEach(() => {
  sockets = [];
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("event stream reconnection", () => {
  it("offline after three failed attempts; then 4 s, 8 s and every 15 s", () => {
    const s = make();
    const health: string[] = [];
    s.onHealth((h) => health.push(h));
    const times: number[] = [];
    for (let i = 0; i < 7; i++) {
      times.push(Date.now());
      sockets.at(-1)!.fail();
      vi.advanceTimersToNextTimer();
    }
    const gaps = times.slice(1).map((t, i) => t - times[i]!);
    expect(gaps).toEqual([1000, 2000, 4000, 8000, 15000, 15000]);
    expect(health).toEqual(["reconnecting", "offline"]);
  });

  it("an open resets the count; the watch message names the mux only when set", () => {
    const s = make("herdr:work");
    s.onTree(() => undefined);
    sockets[0]!.fail();
    vi.advanceTimersToNextTimer();
    sockets[1]!.fail();
    vi.advanceTimersToNextTimer();
    sockets[2]!.open();
    expect(s.health).toBe("connected");
    expect(JSON.parse(sockets[2]!.sent[0]!)).toEqual({ watch: { workspaces: true, agent: null, context: false, usage: false, mux: "herdr:work" } });
    sockets[2]!.fail();
    expect(s.health).toBe("reconnecting");
    const m = make();
    m.onTree(() => undefined);
    sockets.at(-1)!.open();
    expect(JSON.parse(sockets.at(-1)!.sent[0]!).watch).not.toHaveProperty("mux");
  });

  it("members are kept independently; bad messages are ignored", () => {
    const s = make();
    const trees: unknown[] = [];
    s.onTree((t) => trees.push(t));
    sockets[0]!.open();
    const recv = (d: string) => sockets[0]!.onmessage?.({ data: d });
    recv(JSON.stringify({ servers: [1], simulators: [2] }));
    recv(JSON.stringify({ servers: [3] }));
    recv("not json");
    recv(JSON.stringify({ workspaces: { groups: "no" } }));
    recv(JSON.stringify({ workspaces: { groups: [] } }));
    expect(s.latest.get("servers")).toEqual([3]);
    expect(s.latest.get("simulators")).toEqual([2]);
    expect(trees).toEqual([{ groups: [] }]);
  });

  it("a manual retry reconnects at once; suspend stops retrying", () => {
    const s = make();
    s.onHealth(() => undefined);
    sockets[0]!.fail();
    s.retry();
    expect(sockets).toHaveLength(2);
    s.suspend();
    sockets[1]!.fail();
    vi.advanceTimersByTime(60_000);
    expect(sockets).toHaveLength(2);
    s.resume();
    expect(sockets).toHaveLength(3);
  });
});

describe("listeners and agents", () => {
  it("connects only while listened to", () => {
    const s = make();
    s.resume();
    expect(sockets).toHaveLength(0);
    const off = s.onTree(() => undefined);
    sockets[0]!.open();
    off();
    expect(sockets[0]!.readyState).toBe(3);
    vi.advanceTimersByTime(60_000);
    expect(sockets).toHaveLength(1);
    s.onHealth(() => undefined);
    expect(sockets).toHaveLength(2);
  });

  it("agent updates keep the last details; only the active stream delivers them", () => {
    const s = make();
    let active = true;
    s.isActive = () => active;
    const got: unknown[] = [];
    s.onAgent("claude", "s1", (v) => got.push(v));
    sockets[0]!.open();
    expect(JSON.parse(sockets[0]!.sent[0]!).watch.agent).toEqual({ source: "claude", session: "s1" });
    const recv = (v: unknown) => sockets[0]!.onmessage?.({ data: JSON.stringify({ agentStatus: v }) });
    recv({ source: "claude", session: "s1", status: "working", title: "T", modelName: "m", cwd: "/a", ephemeral: { lines: ["x"] } });
    recv({ source: "claude", session: "s1", status: "working", contextRemaining: 40 });
    recv({ source: "claude", session: "s2", status: "idle" });
    recv({ source: "claude", session: "s1", status: "idle", title: "T2" });
    expect(got).toEqual([
      { source: "claude", session: "s1", status: "working", title: "T", modelName: "m", cwd: "/a", ephemeral: { lines: ["x"] } },
      { source: "claude", session: "s1", status: "working", title: "T", modelName: "m", cwd: "/a", contextRemaining: 40, ephemeral: { lines: ["x"] } },
      { source: "claude", session: "s1", status: "idle", title: "T2", modelName: "m", cwd: "/a", contextRemaining: 40 },
    ]);
    active = false;
    recv({ source: "claude", session: "s1", status: "done" });
    expect(got).toHaveLength(3);
    expect(s.agentStatus("claude", "s1")?.status).toBe("done");
  });

  it("the watch follows the agent registered last and goes back when it leaves", () => {
    const s = make();
    s.onAgent("claude", "a", () => undefined);
    const off = s.onAgent("codex", "b", () => undefined);
    sockets[0]!.open();
    const last = () => JSON.parse(sockets[0]!.sent.at(-1)!).watch.agent;
    expect(last()).toEqual({ source: "codex", session: "b" });
    off();
    expect(last()).toEqual({ source: "claude", session: "a" });
    s.want("usage", true);
    expect(JSON.parse(sockets[0]!.sent.at(-1)!).watch.usage).toBe(true);
  });

  it("a new active host re-sends the watch on the streams it concerns, not on every host's", () => {
    const streams = new EventStreams(() => {
      const s = new FakeSocket();
      sockets.push(s);
      return s;
    });
    const hosts = ["", "a@box", "b@box", "c@box"];
    for (const h of hosts) streams.get(h, "").onTree(() => undefined);
    for (const s of sockets) s.open();
    const sentBy = () => sockets.map((s) => s.sent.length);
    streams.setActive("", "");
    const before = sentBy();
    streams.setActive("a@box", "");
    expect(sentBy().map((n, i) => n - before[i]!)).toEqual([1, 1, 0, 0]);
    streams.setActive("a@box", "");
    streams.setActive("b@box", "");
    expect(sentBy().map((n, i) => n - before[i]!)).toEqual([1, 2, 1, 0]);
  });
});
