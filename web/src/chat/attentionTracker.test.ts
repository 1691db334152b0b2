import { describe, expect, it } from "vitest";
import { normalizeStatus, type Child, type WorkspaceTree } from "../tree/tree";
import { applyTree, isFinish, soundsFor, type AttentionState } from "./attention";
import { AttentionTracker, type PageView } from "./attentionTracker";

const tree = (status: string, order: number, kind: "tmux" | "herdr" = "tmux"): WorkspaceTree => ({
  kind,
  groups: [{ id: "g", children: [{ id: "g:1", agent: "claude", sessionId: "s1", agentStatus: status as never, stateChangeOrder: order }] }],
});
const K = "|tmux|s1";
const view = (o: Partial<PageView> = {}): PageView => ({ onScreen: new Set(), visible: true, focused: true, lastViewedElsewhere: new Set(), autoSpeak: false, ...o });
const tracker = () => new AttentionTracker("", "tmux", () => 1_000, () => ({ done: {}, seen: {}, previous: new Map() }), () => undefined);

describe("attention on a page", () => {
  it("a finish in a background tab marks the agent done and plays the finish sound", () => {
    const t = tracker();
    t.update(tree("working", 1), view());
    const r = t.update(tree("idle", 2), view({ onScreen: new Set([K]), visible: false, focused: false }));
    expect(r.sounds).toEqual(["done"]);
    expect(r.shown.get("g:1")).toBe("done");
  });

  it("the same agent on screen in the focused page gets neither", () => {
    const t = tracker();
    t.update(tree("working", 1), view({ onScreen: new Set([K]) }));
    const r = t.update(tree("idle", 2), view({ onScreen: new Set([K]) }));
    expect(r.sounds).toEqual([]);
    expect(r.shown.get("g:1")).toBe("idle");
  });

  it("the first tree after a reconnect plays nothing, the next change does", () => {
    const t = tracker();
    t.update(tree("working", 1), view());
    t.reconnected();
    expect(t.update(tree("blocked", 2), view()).sounds).toEqual([]);
    expect(t.update(tree("working", 3), view()).sounds).toEqual([]);
    expect(t.update(tree("blocked", 4), view()).sounds).toEqual(["request"]);
  });

  it("herdr finishes count only for nodes watched from the background", () => {
    const t = tracker();
    t.update(tree("working", 1, "herdr"), view());
    expect(t.update(tree("idle", 2, "herdr"), view({ visible: false })).shown.get("g:1")).toBe("idle");
    t.update(tree("working", 3, "herdr"), view());
    expect(t.update(tree("idle", 4, "herdr"), view({ visible: false, lastViewedElsewhere: new Set([K]) })).shown.get("g:1")).toBe("done");
  });

  it("writes the markers only when one changed, and keeps the status map when no node reads differently", () => {
    let writes = 0;
    let clock = 1_000;
    const t = new AttentionTracker("", "tmux", () => clock, () => ({ done: {}, seen: {}, previous: new Map() }), () => void writes++);
    const away = view({ visible: false, focused: false });
    const first = t.update(tree("working", 1), away).shown;
    expect(writes).toBe(0);
    clock += 5_000;
    const same = t.update(tree("working", 1), away);
    expect(writes).toBe(0);
    expect(same.shown).toBe(first);
    const finish = t.update(tree("idle", 2), away);
    expect(writes).toBe(1);
    expect(finish.shown).not.toBe(first);
    expect(finish.shown.get("g:1")).toBe("done");
    clock += 5_000;
    expect(t.update(tree("idle", 2), away).shown).toBe(finish.shown);
    expect(writes).toBe(1);
    // looking at it clears the marker: a change, written once
    expect(t.update(tree("idle", 2), view({ onScreen: new Set([K]) })).shown.get("g:1")).toBe("idle");
    expect(writes).toBe(2);
    t.update(tree("idle", 2), view({ onScreen: new Set([K]) }));
    expect(writes).toBe(2);
  });

  it("the status map follows nodes that come, go and change ids, and never alters a map handed out before", () => {
    const many = (...nodes: [string, string][]): WorkspaceTree => ({
      kind: "tmux",
      groups: [{ id: "g", children: nodes.map(([id, status]) => ({ id, agent: "claude", sessionId: `s-${id}`, agentStatus: status as never, stateChangeOrder: 1 })) }],
    });
    const steps: [string, [string, string][]][] = [
      ["first tree", [["a", "working"], ["b", "working"], ["c", "blocked"]]],
      ["one status moves", [["a", "blocked"], ["b", "working"], ["c", "blocked"]]],
      ["a node replaced by another, same count", [["a", "blocked"], ["d", "working"], ["c", "blocked"]]],
      ["a node gone", [["a", "blocked"], ["c", "working"]]],
      ["a node added", [["a", "blocked"], ["c", "working"], ["e", "blocked"]]],
      ["nothing moves", [["a", "blocked"], ["c", "working"], ["e", "blocked"]]],
    ];
    const t = tracker();
    const handed: [ReadonlyMap<string, string>, [string, string][]][] = [];
    for (const [what, nodes] of steps) {
      const shown = t.update(many(...nodes), view()).shown;
      expect([...shown].sort(), what).toEqual([...nodes].sort());
      handed.push([shown, [...shown]]);
    }
    for (const [map, entries] of handed) expect([...map]).toEqual(entries);
    expect(handed.at(-1)![0]).toBe(handed.at(-2)![0]);
  });
});


/**
 * The same trees read plainly: each node compared by key with what it last was,
 * the status map copied or built anew for every tree. The tracker must give
 * the same statuses, sounds, finishes and markers, and keep its map exactly
 * when this one would not change.
 */
function plainReader() {
  const state: AttentionState = { done: {}, seen: {}, previous: new Map() };
  const last = new Map<string, { status: string; order: number; viewed: boolean; watched: boolean; shown: string }>();
  let herdr: boolean | undefined;
  let first = true;
  let shown = new Map<string, string>();
  let ids: string[] = [];
  const nodesOf = (tree: WorkspaceTree) => {
    const out: { nodeId: string; key: string; status: string; order: number }[] = [];
    for (const g of tree.groups)
      for (const c of g.children ?? []) {
        const order = c.stateChangeOrder ?? 0;
        const agents = (c.panes ?? []).filter((p) => p.agent && p.agentStatus);
        if (agents.length > 1) for (const p of agents) out.push({ nodeId: p.id, key: `|tmux|${p.sessionId || p.id}`, status: normalizeStatus(p.agentStatus), order });
        else if (c.agent || agents.length === 1)
          out.push({ nodeId: c.id, key: `|tmux|${c.sessionId || agents[0]?.sessionId || c.id}`, status: normalizeStatus(c.agentStatus ?? agents[0]?.agentStatus), order });
      }
    return out;
  };
  return {
    state,
    reconnected: () => void (first = true),
    update(tree: WorkspaceTree, view: PageView, now: number) {
      const nodes = nodesOf(tree);
      const isHerdr = tree.kind === "herdr";
      if (isHerdr !== herdr) last.clear();
      herdr = isHerdr;
      const viewing = view.visible && view.focused;
      const viewed = new Set(viewing ? view.onScreen : []);
      const watched = new Set(viewing ? [] : [...view.onScreen, ...view.lastViewedElsewhere]);
      const changed = nodes.filter((n) => {
        const l = last.get(n.key);
        return !(l && l.status === n.status && l.order === n.order && l.viewed === viewed.has(n.key) && l.watched === watched.has(n.key));
      });
      const sounds = soundsFor(state.previous, changed, { herdr: isHerdr, firstAfterConnect: first, onScreenFocused: new Set(view.focused ? view.onScreen : []), autoSpeakTakesFinish: view.autoSpeak });
      const finished = first ? [] : changed.filter((n) => isFinish(state.previous.get(n.key), n.status, isHerdr)).map((n) => n.nodeId);
      first = false;
      const before = JSON.stringify([state.done, state.seen]);
      const byKey = applyTree(state, changed, { herdr: isHerdr, now, viewed, watched });
      for (const n of changed) last.set(n.key, { status: n.status, order: n.order, viewed: viewed.has(n.key), watched: watched.has(n.key), shown: byKey.get(n.key) ?? n.status });
      const saved = JSON.stringify([state.done, state.seen]) !== before;
      const read = (n: { key: string; status: string }) => last.get(n.key)?.shown ?? n.status;
      const nodeIds = nodes.map((n) => n.nodeId);
      let kept = false;
      if (nodeIds.join("\n") === ids.join("\n") && new Set(nodeIds).size === nodeIds.length) {
        const moved = changed.filter((n) => shown.get(n.nodeId) !== read(n));
        kept = moved.length === 0;
        if (!kept) {
          shown = new Map(shown);
          for (const n of moved) shown.set(n.nodeId, read(n));
        }
      } else shown = new Map(nodes.map((n) => [n.nodeId, read(n)]));
      ids = nodeIds;
      return { shown: [...shown], sounds, finished, saved, kept };
    },
  };
}

/** A small deterministic random source, so a failing sequence can be run again. */
function seeded(seed: number) {
  let s = seed >>> 0;
  return (n: number) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.floor((s / 2 ** 32) * n);
  };
}

type Change = "status" | "view" | "places" | "panes" | "kinds" | "shared";
const STATUS_CYCLE = ["working", "blocked", "done", "idle", "unknown", "bogus"];

describe("the tracker reads trees as the plain walk does", () => {
  it.each<[string, Change[]]>([
    ["statuses and orders move", ["status"]],
    ["the view moves: on screen, focus, background, other tabs", ["status", "view"]],
    ["nodes come, go, swap places and change sessions", ["status", "places"]],
    ["nodes with several agent panes, or one", ["status", "panes", "view"]],
    ["herdr and tmux trees in turn, with reconnects", ["status", "kinds", "view"]],
    ["two nodes share a session or an id", ["status", "shared", "view"]],
    ["all of it at once", ["status", "view", "places", "panes", "kinds", "shared"]],
  ])("%s", (name, changes) => {
    const rnd = seeded(name.length * 7919 + changes.length);
    const on = (c: Change) => changes.includes(c);
    let clock = 1_000;
    const saves: string[] = [];
    const tracker = new AttentionTracker("", "tmux", () => clock, () => ({ done: {}, seen: {}, previous: new Map() }), (s) => void saves.push(JSON.stringify([s.done, s.seen])));
    const plain = plainReader();
    let serial = 0;
    const child = (): Child => {
      const n = serial++;
      const c: Child = { id: `c${n}`, agent: "claude", sessionId: `s${n}`, agentStatus: "idle", stateChangeOrder: 0 };
      if (on("panes") && rnd(3) > 0) {
        c.panes = Array.from({ length: 1 + rnd(3) }, (_, i) => ({ id: `c${n}.${i}`, agent: rnd(4) > 0 ? "codex" : undefined, sessionId: rnd(2) ? `p${n}.${i}` : undefined, agentStatus: "working" as const }));
        if (rnd(2)) delete c.agent;
        if (rnd(2)) delete c.sessionId;
      }
      return c;
    };
    const groups: { id: string; children: Child[] }[] = [0, 1, 2].map((g) => ({ id: `g${g}`, children: Array.from({ length: 4 }, child) }));
    let kind: "tmux" | "herdr" = "tmux";
    let view: PageView = view0();
    let shownBefore: ReadonlyMap<string, string> | undefined;
    for (let step = 0; step < 400; step++) {
      const all = groups.flatMap((g) => g.children);
      for (let k = rnd(3); k >= 0; k--) {
        const c = all[rnd(all.length)];
        if (!c) break;
        const target = c.panes && rnd(2) ? c.panes[rnd(c.panes.length)]! : c;
        target.agentStatus = STATUS_CYCLE[rnd(STATUS_CYCLE.length)] as never;
        if (rnd(2)) c.stateChangeOrder = (c.stateChangeOrder ?? 0) + 1;
      }
      if (on("view") && rnd(3) === 0) {
        const keyOf = (c: Child | undefined) => (c ? `|tmux|${c.sessionId || c.panes?.[0]?.sessionId || c.id}` : "none");
        view = { ...view0(), visible: rnd(4) > 0, focused: rnd(4) > 0, autoSpeak: rnd(5) === 0, onScreen: new Set(rnd(3) ? [keyOf(all[rnd(all.length)])] : []), lastViewedElsewhere: new Set(rnd(2) ? [keyOf(all[rnd(all.length)])] : []) };
      }
      if (on("places") && rnd(4) === 0) {
        const g = groups[rnd(groups.length)]!;
        const what = rnd(4);
        if (what === 0 && g.children.length > 0) g.children.splice(rnd(g.children.length), 1);
        else if (what === 1) g.children.splice(rnd(g.children.length + 1), 0, child());
        else if (what === 2 && g.children.length > 1) g.children.push(g.children.shift()!);
        else if (g.children.length > 0) g.children[rnd(g.children.length)]!.sessionId = `s${serial++}`;
      }
      if (on("shared") && rnd(6) === 0 && all.length > 1) all[rnd(all.length)]!.sessionId = all[rnd(all.length)]!.sessionId;
      // a daemon should not send one id twice; the map still reads as a map would
      if (on("shared") && rnd(12) === 0 && all.length > 1) all[rnd(all.length)]!.id = all[rnd(all.length)]!.id;
      if (on("kinds") && rnd(10) === 0) kind = kind === "tmux" ? "herdr" : "tmux";
      if (on("kinds") && rnd(15) === 0) {
        tracker.reconnected();
        plain.reconnected();
      }
      clock += 1_000;
      // every tree is a fresh parse, as from the wire
      const tree = JSON.parse(JSON.stringify({ kind, groups })) as WorkspaceTree;
      const savesBefore = saves.length;
      const got = tracker.update(tree, view);
      const want = plain.update(tree, view, clock);
      const at = `${name}, step ${step}`;
      expect([...got.shown], at).toEqual(want.shown);
      expect(got.sounds, at).toEqual(want.sounds);
      expect(got.finished, at).toEqual(want.finished);
      expect(saves.length - savesBefore, at).toBe(want.saved ? 1 : 0);
      if (want.saved) expect(saves.at(-1), at).toBe(JSON.stringify([plain.state.done, plain.state.seen]));
      if (shownBefore) expect(got.shown === shownBefore, at).toBe(want.kept);
      shownBefore = got.shown;
      for (const [id, status] of want.shown) expect(got.shown.get(id), at).toBe(status);
    }
  });
});

function view0(): PageView {
  return { onScreen: new Set(), visible: true, focused: true, lastViewedElsewhere: new Set(), autoSpeak: false };
}
