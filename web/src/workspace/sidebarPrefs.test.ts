import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStore } from "../storage/memoryStore";
import { KEYS } from "../storage/storage";
import { getSidebarView, normalizeSidebarPrefs } from "./sidebarPrefs";

let mem: MemoryStore;
beforeEach(() => {
  mem = new MemoryStore();
  vi.stubGlobal("localStorage", mem);
});

describe("sidebar preferences", () => {
  it("defaults, keeping only booleans", () => {
    expect(normalizeSidebarPrefs({ flattenPanes: false, muxNames: "yes" })).toEqual({
      contextUsed: false, flattenPanes: false, autoSortAgents: false, agentSubtitles: false, sortWorkspaces: false, muxNames: false,
    });
  });
});

describe("sidebar mode", () => {
  it.each([
    [null, "workspaces"],
    ["agents", "agents"],
    ["tree", "workspaces"],
  ])("%j reads as %s", (raw, want) => {
    if (raw !== null) mem.setItem(KEYS.sidebarView, raw);
    expect(getSidebarView()).toBe(want);
  });
});
