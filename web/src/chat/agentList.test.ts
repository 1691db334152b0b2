import { beforeEach, describe, expect, it, vi } from "vitest";

import type { WorkspaceTree } from "../tree/tree";
import { agentRows, agentSections, readPinned, togglePinned } from "./agentList";
import { MemoryStore } from "../storage/memoryStore";

beforeEach(() => vi.stubGlobal("localStorage", new MemoryStore()));

const tree: WorkspaceTree = {
  kind: "tmux",
  groups: [
    {
      id: "w", label: "web",
      children: [
        { id: "w:1", title: "Fix login", agent: "claude", sessionId: "s1", agentStatus: "blocked", stateChangeOrder: 3 },
        { id: "w:2", title: "shell", command: "zsh" },
        { id: "w:3", title: "Refactor", agent: "codex", sessionId: "s3", agentStatus: "working", stateChangeOrder: 9 },
        {
          id: "w:4", title: "split", stateChangeOrder: 5,
          panes: [
            { id: "%1", title: "left", agent: "claude", sessionId: "s4", agentStatus: "done" },
            { id: "%2", title: "right", agent: "opencode", agentStatus: "idle" },
            { id: "%3", title: "logs" },
          ],
        },
        { id: "w:5", title: "Old", agent: "claude", sessionId: "s5", agentStatus: "idle", stateChangeOrder: 1 },
      ],
    },
  ],
};

describe("agents sidebar", () => {
  it("lists agent nodes in sections, pinned ones apart, newest first", () => {
    const rows = agentRows("dev@box", tree);
    expect(rows.map((r) => [r.nodeId, r.key])).toEqual([
      ["w:1", "dev@box|s1"], ["w:3", "dev@box|s3"], ["%1", "dev@box|s4"], ["%2", "dev@box|%2"], ["w:5", "dev@box|s5"],
    ]);
    const sections = agentSections(rows, new Set(["dev@box|s5"]));
    const ids = (s: string) => sections.get(s as never)!.map((r) => r.nodeId);
    expect([ids("waiting"), ids("done"), ids("working"), ids("idle"), ids("pinned")]).toEqual([["w:1"], ["%1"], ["w:3"], ["%2"], ["w:5"]]);
  });

  it("sections follow the status shown (attention markers), not the raw one", () => {
    const rows = agentRows("", tree, (r) => (r.key === "|s5" ? "done" : r.status));
    expect(agentSections(rows, new Set()).get("done")!.map((r) => r.nodeId)).toEqual(["%1", "w:5"]);
  });

  it("pins toggle and persist", () => {
    togglePinned("|s1");
    togglePinned("|s2");
    togglePinned("|s1");
    expect([...readPinned()]).toEqual(["|s2"]);
  });
});
