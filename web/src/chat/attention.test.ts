import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KEYS, writeJSON } from "../storage/storage";
import { applyTree, flushAttention, loadAttention, MARKER_TTL_MS, MARKER_WRITE_GAP_MS, playSound, saveAttention, soundsFor, type AttentionNode, type AttentionState } from "./attention";
import { MemoryStore } from "../storage/memoryStore";
import { setSoundEnabled } from "./soundPrefs";

beforeEach(() => vi.stubGlobal("localStorage", new MemoryStore()));

const K = "|tmux|s1";
const fresh = (): AttentionState => ({ done: {}, seen: {}, previous: new Map() });
const node = (status: string, order: number): AttentionNode[] => [{ key: K, status, order }];
const none = new Set<string>();
const ctx = (o: { herdr?: boolean; viewed?: boolean; watched?: boolean } = {}) => ({
  herdr: !!o.herdr,
  now: 1_000,
  viewed: o.viewed ? new Set([K]) : none,
  watched: o.watched ? new Set([K]) : none,
});

describe("attention markers", () => {
  it.each([
    ["tmux finish in the background", {}, "done", true],
    ["tmux finish on screen in the focused page", { viewed: true }, "idle", false],
    ["herdr finish nobody watched", { herdr: true }, "idle", false],
    ["herdr finish watched from a background page", { herdr: true, watched: true }, "done", true],
  ])("%s", (_, o, shown, marked) => {
    const s = fresh();
    applyTree(s, node("working", 1), ctx(o));
    expect(applyTree(s, node("idle", 2), ctx(o)).get(K)).toBe(shown);
    expect(K in s.done).toBe(marked);
  });

  it("a done marker holds until the node is viewed or moves on", () => {
    const s = fresh();
    applyTree(s, node("working", 1), ctx());
    applyTree(s, node("idle", 2), ctx());
    expect(applyTree(s, node("idle", 2), ctx()).get(K)).toBe("done");
    expect(applyTree(s, node("idle", 3), ctx()).get(K)).toBe("idle");
    expect(s.done).toEqual({});
  });

  it("a daemon 'done' reads idle once viewed, until the order passes the seen marker", () => {
    const s = fresh();
    expect(applyTree(s, node("done", 5), ctx()).get(K)).toBe("done");
    expect(applyTree(s, node("done", 5), ctx({ viewed: true })).get(K)).toBe("idle");
    expect(s.seen[K]?.order).toBe(5);
    expect(s.done).toEqual({});
    expect(applyTree(s, node("done", 5), ctx()).get(K)).toBe("idle");
    expect(applyTree(s, node("done", 6), ctx()).get(K)).toBe("done");
    expect(s.seen[K]).toBeUndefined();
  });

  it("working clears the marker", () => {
    const s = fresh();
    applyTree(s, node("done", 5), ctx());
    expect(applyTree(s, node("working", 5), ctx()).get(K)).toBe("working");
    expect(s.done).toEqual({});
  });

  it("a marker older than 7 days is gone after a reload, a younger one stays", () => {
    const now = 10 * MARKER_TTL_MS;
    writeJSON(KEYS.attention, { old: { order: 1, at: now - MARKER_TTL_MS - 1 }, young: { order: 1, at: now - 1000 }, bad: { order: "x" } });
    expect(Object.keys(loadAttention(now).done)).toEqual(["young"]);
    const s = loadAttention(now);
    saveAttention(s);
    expect(Object.keys(loadAttention(now).done)).toEqual(["young"]);
  });
});

describe("writing the markers", () => {
  const GAP = MARKER_WRITE_GAP_MS;
  let store: MemoryStore;
  let writes: string[];
  let epoch = 4e12;
  beforeEach(() => {
    flushAttention();
    // each case starts far past the last write of the one before
    vi.useFakeTimers({ now: (epoch += 1e9) });
    store = new MemoryStore();
    writes = [];
    const set = store.setItem;
    store.setItem = (k, v) => {
      if (k === KEYS.attention) writes.push(v);
      set(k, v);
    };
    vi.stubGlobal("localStorage", store);
  });
  afterEach(() => {
    flushAttention();
    vi.useRealTimers();
  });
  const marked = (...keys: string[]): AttentionState => ({ done: Object.fromEntries(keys.map((k) => [k, { order: 1, at: Date.now() }])), seen: {}, previous: new Map() });
  const stored = () => Object.keys((JSON.parse(store.getItem(KEYS.attention) ?? "{}") as object));

  // steps: save a state with these done keys, or let this many ms pass; then what storage holds
  type Step = { save: string[]; stored: string[] } | { wait: number; stored: string[] };
  it.each<[string, Step[], number]>([
    ["one save is written in the next task", [{ save: ["a"], stored: [] }, { wait: 0, stored: ["a"] }], 1],
    ["saves in one task are one write of the last state", [{ save: ["a"], stored: [] }, { save: ["a", "b"], stored: [] }, { wait: 0, stored: ["a", "b"] }], 1],
    [
      "saves within the gap after a write wait for the gap's end, then write the last state once",
      [
        { save: ["a"], stored: [] },
        { wait: 0, stored: ["a"] },
        { wait: GAP / 5, stored: ["a"] },
        { save: ["b"], stored: ["a"] },
        { wait: GAP / 5, stored: ["a"] },
        { save: ["b", "c"], stored: ["a"] },
        { wait: GAP / 2, stored: ["a"] },
        { wait: GAP / 10, stored: ["b", "c"] },
      ],
      2,
    ],
    ["a save long after the last write is written in the next task", [{ save: ["a"], stored: [] }, { wait: 0, stored: ["a"] }, { wait: GAP * 3, stored: ["a"] }, { save: ["b"], stored: ["a"] }, { wait: 0, stored: ["b"] }], 2],
  ])("%s", (_, steps, count) => {
    const seen = steps.map((step) => {
      if ("save" in step) saveAttention(marked(...step.save));
      else vi.advanceTimersByTime(step.wait);
      return stored();
    });
    expect(seen).toEqual(steps.map((x) => x.stored));
    expect(writes).toHaveLength(count);
  });

  it.each([
    ["the page goes away", () => window.dispatchEvent(new Event("pagehide")), true],
    ["the page is hidden", () => hideTo("hidden"), true],
    ["the page shows again", () => hideTo("visible"), false],
  ])("waiting markers are written at once when %s", (_, happen, atOnce) => {
    saveAttention(marked("a"));
    vi.advanceTimersByTime(0);
    saveAttention(marked("a", "b"));
    happen();
    expect(stored()).toEqual(atOnce ? ["a", "b"] : ["a"]);
    vi.advanceTimersByTime(GAP);
    expect(stored()).toEqual(["a", "b"]);
    expect(writes).toHaveLength(2);
  });

  it("a tracker that loads in the same page sees markers not yet written", () => {
    saveAttention(marked("a"));
    vi.advanceTimersByTime(0);
    saveAttention(marked("a", "b"));
    expect(Object.keys(loadAttention(Date.now()).done)).toEqual(["a", "b"]);
    vi.advanceTimersByTime(GAP);
    expect(writes).toHaveLength(2);
  });
});

function hideTo(state: DocumentVisibilityState): void {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
  Reflect.deleteProperty(document, "visibilityState");
}

describe("notification sounds", () => {
  const prev = (status: string) => new Map([[K, status]]);
  const sctx = (o: { herdr?: boolean; first?: boolean; onScreen?: boolean; speak?: boolean } = {}) => ({
    herdr: !!o.herdr,
    firstAfterConnect: !!o.first,
    onScreenFocused: o.onScreen ? new Set([K]) : none,
    autoSpeakTakesFinish: !!o.speak,
  });
  it.each([
    ["finish in a background tab", "working", "idle", {}, ["done"]],
    ["finish on screen in the focused page", "working", "idle", { onScreen: true }, []],
    ["a question", "working", "blocked", {}, ["request"]],
    ["a question on screen still asks", "working", "blocked", { onScreen: true }, ["request"]],
    ["daemon done", "idle", "done", {}, ["done"]],
    ["herdr working to idle is no finish", "working", "idle", { herdr: true }, []],
    ["herdr done is", "working", "done", { herdr: true }, ["done"]],
    ["read aloud takes the finish", "working", "idle", { speak: true }, []],
    ["first tree after a reconnect plays nothing", "working", "blocked", { first: true }, []],
    ["first tree after a reconnect, a finish", "working", "idle", { first: true }, []],
    ["no change", "idle", "idle", {}, []],
  ])("%s", (_, from, to, o, want) => {
    expect(soundsFor(prev(from), node(to, 1), sctx(o))).toEqual(want);
  });
  it("many finishes in one tree play the sound once", () => {
    const nodes = ["a", "b", "c"].map((key) => ({ key, status: "idle", order: 2 }));
    const prev = new Map(["a", "b", "c"].map((k) => [k, "working"]));
    expect(soundsFor(prev, [...nodes, { key: "d", status: "blocked", order: 2 }], sctx())).toEqual(["done"]);
  });
  it("a node never seen before plays nothing", () => {
    expect(soundsFor(new Map(), node("blocked", 1), sctx())).toEqual([]);
  });

  it("plays from the start only when zorvi.sound is on, and ignores failures", () => {
    const play = vi.fn(() => Promise.reject(new Error("no device")));
    const made: string[] = [];
    const make = (src: string) => {
      made.push(src);
      return { currentTime: 9, play } as unknown as HTMLAudioElement;
    };
    playSound("done", make);
    expect(made).toEqual(["/sounds/done.mp3"]);
    setSoundEnabled(false);
    playSound("request", make);
    expect(made).toHaveLength(1);
    expect(() => playSound("done", () => { throw new Error("x"); })).not.toThrow();
  });
});
