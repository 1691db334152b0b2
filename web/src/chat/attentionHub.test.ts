import { beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceTree } from "../tree/tree";

import type { Sound } from "./attention";
import { AttentionHub, type Finish, type TreeSource } from "./attentionHub";
import { AttentionTracker } from "./attentionTracker";
import { replyToRead, settledReply, type Clock } from "./autoSpeak";
import type { TranscriptEntry, TranscriptStatus } from "./transcripts";
import { MemoryStore } from "../storage/memoryStore";

class FakeStream implements TreeSource {
  tree: WorkspaceTree | null = null;
  trees = new Set<(t: WorkspaceTree) => void>();
  opens = new Set<() => void>();
  onTree(fn: (t: WorkspaceTree) => void) {
    if (this.tree) fn(this.tree);
    this.trees.add(fn);
    return () => void this.trees.delete(fn);
  }
  onOpen(fn: () => void) {
    this.opens.add(fn);
    return () => void this.opens.delete(fn);
  }
  push(t: WorkspaceTree) {
    this.tree = t;
    for (const fn of this.trees) fn(t);
  }
  reopen() {
    for (const fn of this.opens) fn();
  }
}

const tree = (status: string, order: number): WorkspaceTree => ({
  kind: "tmux",
  groups: [{ id: "g", children: [{ id: "g:1", agent: "claude", sessionId: "s1", agentStatus: status as never, stateChangeOrder: order }] }],
});


describe("attention across every open host tab", () => {
  let streams: Map<string, FakeStream>;
  let played: [string, Sound][];
  let finishes: Finish[];
  let speaks: boolean;
  let page: { visible: boolean; focused: boolean };
  let hub: AttentionHub;
  let lastStream = "";

  beforeEach(() => {
    vi.stubGlobal("localStorage", new MemoryStore());
    streams = new Map([["a|", new FakeStream()], ["b|", new FakeStream()]]);
    played = [];
    finishes = [];
    speaks = false;
    page = { visible: true, focused: true };
    hub = new AttentionHub({
      stream: (h, m) => streams.get(`${h}|${m}`)!,
      play: (s) => played.push([lastStream, s]),
      page: () => page,
      autoSpeak: () => speaks,
      tracker: (h, m) => new AttentionTracker(h, m, () => 1_000, () => ({ done: {}, seen: {}, previous: new Map() }), () => undefined),
    });
    hub.onFinish((f) => finishes.push(f));
    hub.follow([{ host: "a", mux: "" }, { host: "b", mux: "" }]);
    hub.setActive("a", "", "g:1");
  });

  const push = (host: string, t: WorkspaceTree) => {
    lastStream = host;
    streams.get(`${host}|`)!.push(t);
  };

  it("a finish on a host tab that is not on screen marks the agent and plays the finish sound", () => {
    push("b", tree("working", 1));
    push("b", tree("idle", 2));
    expect(played).toEqual([["b", "done"]]);
    expect(hub.shown("b", "").get("g:1")).toBe("done");
    expect(finishes).toEqual([]);
  });

  it("the agent on screen in the focused page gets neither, but its turn's end is reported", () => {
    push("a", tree("working", 1));
    push("a", tree("idle", 2));
    expect(played).toEqual([]);
    expect(hub.shown("a", "").get("g:1")).toBe("idle");
    expect(finishes.map((f) => [f.host, f.nodeId])).toEqual([["a", "g:1"]]);
  });

  it("read-aloud after each turn takes the finish sound of the active host only", () => {
    speaks = true;
    hub.setActive("a", "", undefined);
    push("a", tree("working", 1));
    push("a", tree("idle", 2));
    push("b", tree("working", 1));
    push("b", tree("idle", 2));
    expect(played).toEqual([["b", "done"]]);
    expect(finishes.map((f) => f.host)).toEqual(["a"]);
  });

  it("a background stream's first tree after a reconnect plays nothing", () => {
    push("b", tree("working", 1));
    streams.get("b|")!.reopen();
    push("b", tree("blocked", 2));
    expect(played).toEqual([]);
    push("b", tree("working", 3));
    push("b", tree("blocked", 4));
    expect(played).toEqual([["b", "request"]]);
  });

  it("a tab that closes is no longer followed", () => {
    hub.follow([{ host: "a", mux: "" }]);
    expect(streams.get("b|")!.trees.size).toBe(0);
    expect(streams.get("a|")!.trees.size).toBe(1);
  });
});

const user = (line: number, text: string): TranscriptEntry => ({ line, type: "user", message: { content: text } });
const said = (line: number, ...blocks: object[]): TranscriptEntry => ({ line, type: "assistant", message: { content: blocks } });

describe("the reply read after a turn", () => {
  const turn = [user(0, "old"), said(1, { type: "text", text: "old reply" }), user(2, "fix it"), said(3, { type: "text", text: "Looking." }, { type: "tool_use", id: "t", name: "Bash", input: { command: "make" } }), said(4, { type: "text", text: "Fixed." })];
  it.each<[string, TranscriptEntry[], "last" | "all", string | null]>([
    ["the last text only", turn, "last", "Fixed."],
    ["every text since the user's message", turn, "all", "Looking.\n\nFixed."],
    ["not while thinking is last", [...turn, said(5, { type: "thinking", thinking: "hmm" })], "last", null],
    ["not while a tool runs", turn.slice(0, 4), "last", null],
    ["not after the user's own message", [...turn, user(6, "and?")], "all", null],
  ])("%s", (_, entries, scope, want) => {
    expect(replyToRead(entries, scope)?.text ?? null).toBe(want);
  });
});

describe("waiting for the transcript to settle", () => {
  class ManualClock implements Clock {
    now = 0;
    timers = new Map<number, { at: number; fn: () => void }>();
    next = 1;
    set(fn: () => void, ms: number) {
      const id = this.next++;
      this.timers.set(id, { at: this.now + ms, fn });
      return id;
    }
    clear(h: unknown) {
      this.timers.delete(h as number);
    }
    advance(ms: number) {
      const end = this.now + ms;
      for (;;) {
        const due = [...this.timers.entries()].filter(([, t]) => t.at <= end).sort((x, y) => x[1].at - y[1].at)[0];
        if (!due) break;
        this.timers.delete(due[0]);
        this.now = due[1].at;
        due[1].fn();
      }
      this.now = end;
    }
  }
  const transcript = () => {
    const fns = new Set<() => void>();
    return {
      status: "connecting" as TranscriptStatus,
      entries: [] as TranscriptEntry[],
      subscribe: (fn: () => void) => (fns.add(fn), () => void fns.delete(fn)),
      change(p: { status?: TranscriptStatus; entries?: TranscriptEntry[] }) {
        Object.assign(this, p);
        for (const fn of fns) fn();
      },
    };
  };

  it("reads once the stream is live and the agent's text has stood still for 600 ms", async () => {
    const clock = new ManualClock();
    const t = transcript();
    const got = settledReply(t, "last", clock);
    t.change({ status: "live", entries: [user(0, "go"), said(1, { type: "text", text: "Half" })] });
    clock.advance(500);
    t.change({ entries: [user(0, "go"), said(1, { type: "text", text: "Half" }), said(2, { type: "text", text: "Done." })] });
    clock.advance(500);
    expect(clock.timers.size).toBe(2);
    clock.advance(100);
    expect((await got)?.text).toBe("Done.");
  });

  it("gives up after 6 s when the agent's text never comes", async () => {
    const clock = new ManualClock();
    const t = transcript();
    const got = settledReply(t, "last", clock);
    t.change({ status: "live", entries: [user(0, "go")] });
    clock.advance(6_000);
    expect(await got).toBeNull();
  });
});
