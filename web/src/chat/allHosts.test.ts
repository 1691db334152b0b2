import { describe, expect, it } from "vitest";
import type { Health } from "../hosts/events";
import type { WorkspaceTree } from "../tree/tree";
import { allHostsAgents, type HostAgentsCache } from "./allHosts";

const tree = (...agents: [string, string, number][]): WorkspaceTree => ({
  groups: [{ id: "g", children: agents.map(([id, status, order]) => ({ id, agent: "claude", sessionId: id, agentStatus: status as never, stateChangeOrder: order })) }],
});

describe("all hosts tab", () => {
  it("lists every open host once, agents needing the user first, offline hosts marked", () => {
    const streams: Record<string, { tree: WorkspaceTree | null; health: Health }> = {
      '["",""]': { tree: tree(["a", "idle", 9], ["b", "blocked", 1], ["c", "working", 5], ["d", "done", 2]), health: "connected" },
      '["box",""]': { tree: tree(["e", "idle", 1]), health: "offline" },
    };
    const got = allHostsAgents(
      [
        { id: "|", host: "", mux: "" },
        { id: "all", host: "", mux: "", kind: "all" },
        { id: "box|", host: "box", mux: "" },
        { id: "new|", host: "new", mux: "" },
      ],
      (h, m) => streams[JSON.stringify([h, m])],
    );
    expect(got.map((h) => [h.host, h.offline, h.loading, h.rows.map((r) => r.nodeId)])).toEqual([
      ["", false, false, ["b", "d", "c", "a"]],
      ["box", true, false, ["e"]],
      ["new", false, true, []],
    ]);
  });

  it("keeps the list of a host whose tree, statuses and health did not change, and redoes only the host that did", () => {
    const tabs = [
      { id: "|", host: "", mux: "" },
      { id: "box|", host: "box", mux: "" },
    ];
    const streams: Record<string, { tree: WorkspaceTree | null; health: Health }> = {
      "": { tree: tree(["a", "idle", 1]), health: "connected" },
      box: { tree: tree(["b", "working", 1]), health: "connected" },
    };
    const shown: Record<string, ReadonlyMap<string, string>> = { "": new Map(), box: new Map() };
    const cache: HostAgentsCache = new Map();
    const read = (list = tabs) => allHostsAgents(list, (h) => streams[h], (h) => shown[h]!, cache);
    const first = read();
    expect(read()).toEqual(first);
    expect(read().every((h, i) => h === first[i])).toBe(true);

    // each input on its own makes that host's list again, with what it now says
    const cases: [string, () => void, (h: ReturnType<typeof read>[number]) => unknown, unknown][] = [
      ["a new tree", () => (streams.box = { ...streams.box!, tree: tree(["b", "blocked", 2]) }), (h) => h.rows[0]!.status, "blocked"],
      ["a marker", () => (shown.box = new Map([["b", "done"]])), (h) => h.rows[0]!.status, "done"],
      ["going offline", () => (streams.box = { ...streams.box!, health: "offline" }), (h) => h.offline, true],
    ];
    for (const [, change, what, want] of cases) {
      const before = read();
      change();
      const after = read();
      expect(after[0]).toBe(before[0]);
      expect(after[1]).not.toBe(before[1]);
      expect(what(after[1]!)).toEqual(want);
    }

    // a closed tab's list is forgotten: reopened, it is made from its stream again
    read(tabs.slice(0, 1));
    expect(cache.has(JSON.stringify(["box", ""]))).toBe(false);
    const reopened = read();
    expect(reopened[1]!.rows.map((r) => [r.nodeId, r.status])).toEqual([["b", "done"]]);
  });
});
