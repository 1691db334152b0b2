import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStore } from "../storage/memoryStore";
import { KEYS } from "../storage/storage";
import { getSize } from "./layoutPrefs";

let mem: MemoryStore;
beforeEach(() => {
  mem = new MemoryStore();
  vi.stubGlobal("localStorage", mem);
});

describe("sizes", () => {
  it.each([
    ["sidebarWidth", null, 260],
    ["sidebarWidth", "150", 200],
    ["sidebarWidth", "999", 420],
    ["sidebarWidth", "abc", 260],
    ["railWidth", null, 280],
    ["railWidth", "100", 220],
    ["railWidth", "500", 480],
    ["railDiffHistory", null, 200],
    ["railDiffHistory", "40", 90],
    ["railDiffHistory", "900", 900],
    ["embedSplitFraction", null, 0.5],
    ["embedSplitFraction", "0.05", 0.2],
    ["embedSplitFraction", "0.95", 0.8],
  ] as const)("%s from %j → %j", (name, raw, want) => {
    const key = { sidebarWidth: KEYS.sidebarWidth, railWidth: KEYS.railWidth, railDiffHistory: KEYS.railDiffHistory, embedSplitFraction: KEYS.embedSplitFraction }[name];
    if (raw !== null) mem.setItem(key, raw);
    expect(getSize(name)).toBe(want);
  });
});
