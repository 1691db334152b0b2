import { describe, expect, it } from "vitest";
import type { Health } from "../hosts/events";
import type { WorkspaceTree } from "../tree/tree";
import { allHostsAgents } from "./allHosts";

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
});
