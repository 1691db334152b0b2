import { describe, expect, it } from "vitest";
import { arrangeGroups, rowTitle, type ShownGroup } from "./sidebarView";
import type { Child } from "../tree/tree";

const child = (id: string, agentStatus: string, stateChangeOrder?: number): Child => ({ id, agentStatus: agentStatus as Child["agentStatus"], stateChangeOrder });
const groups: ShownGroup[] = [
  { g: { id: "a" }, children: [child("a1", "working", 3), child("a2", "idle", 9), child("a3", "idle")] },
  { g: { id: "b" }, children: [child("b1", "idle", 1)] },
  { g: { id: "c" }, children: [child("c1", "blocked", 2)] },
  { g: { id: "d" }, children: [child("d1", "idle", 5), child("d2", "idle", 5)] },
];
const ids = (x: ShownGroup[]) => x.map((s) => `${s.g.id}:${s.children.map((c) => c.id).join(",")}`);

describe("sidebar arrangement", () => {
  it.each([
    [{ sortWorkspaces: false, autoSortAgents: false }, {}, ["a:a1,a2,a3", "b:b1", "c:c1", "d:d1,d2"]],
    [{ sortWorkspaces: false, autoSortAgents: true }, {}, ["a:a2,a1,a3", "b:b1", "c:c1", "d:d1,d2"]],
    [{ sortWorkspaces: true, autoSortAgents: false }, {}, ["c:c1", "a:a1,a2,a3", "b:b1", "d:d1,d2"]],
    // what the attention markers show counts, not only the daemon's status
    [{ sortWorkspaces: true, autoSortAgents: false }, { b1: "done" }, ["b:b1", "c:c1", "a:a1,a2,a3", "d:d1,d2"]],
    [{ sortWorkspaces: true, autoSortAgents: false }, { c1: "idle" }, ["a:a1,a2,a3", "b:b1", "c:c1", "d:d1,d2"]],
  ])("%o with shown %o", (prefs, shown, want) => {
    const statusOf = (c: Child) => (shown as Record<string, string>)[c.id] ?? c.agentStatus;
    expect(ids(arrangeGroups(groups, prefs, statusOf))).toEqual(want);
  });

  it.each([
    [{ id: "1", label: "zsh", title: "Fix tests" }, false, "Fix tests"],
    [{ id: "1", label: "zsh", title: "Fix tests" }, true, "zsh"],
    [{ id: "1", label: "", title: "" }, false, "1"],
    [{ id: "1", title: "Fix tests" }, true, "1"],
  ])("row title of %o with mux names %s", (c, mux, want) => expect(rowTitle(c, mux)).toBe(want));
});
