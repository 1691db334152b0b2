import { describe, expect, it } from "vitest";
import type { WorkspaceTree } from "../tree/tree";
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

