import { describe, expect, it, vi } from "vitest";
import {
  loadNavEntries, navKey, parseNavEntries, parseNavKey, recordEntry, saveNavEntries, serializeNavEntries, stepTarget, type NavEntries,
} from "./navEntries";


const A = navKey("|", "", "");
const B = navKey("dev@box|", "dev@box", "");
const ALL_A = navKey("all", "", "");

/** Positions 0..n from a string such as "AAB.A" ("." = no tab). */
function entries(layout: string): NavEntries {
  const keys: Record<string, string> = { A, B, a: ALL_A };
  const m: NavEntries = new Map();
  [...layout].forEach((c, i) => c !== "." && m.set(i, keys[c]!));
  return m;
}

describe("history entries", () => {
  it.each([
    // layout, from, direction, key, target
    ["AABBA", 4, -1, A, 1],
    ["AABBA", 1, 1, A, 4],
    ["AABBA", 4, 1, A, null],
    ["AABBA", 0, -1, A, null],
    ["AABBA", 2, -1, B, null],
    ["AABBA", 2, 1, B, 3],
    ["A.AaA", 4, -1, A, 2],
    ["A.AaA", 2, -1, A, 0],
    ["AAaaA", 4, -1, ALL_A, 3],
  ] as const)("%s: from %i going %i stays in its tab → %s", (layout, from, dir, key, want) => {
    expect(stepTarget(entries(layout), from, dir, key)).toBe(want);
  });

  it("a new entry forgets every later position; replacing one keeps them", () => {
    const e = entries("AABBA");
    expect([...recordEntry(e, 2, A, true)]).toEqual([[0, A], [1, A], [2, A]]);
    expect([...recordEntry(e, 2, A, false)].sort()).toEqual([[0, A], [1, A], [2, A], [3, B], [4, A]]);
    expect([...recordEntry(e, 1, null, true)]).toEqual([[0, A]]);
  });

  it("stored entries survive malformed members and round-trip", () => {
    const raw = JSON.stringify({ "0": A, "1": 5, "-1": A, "x": B, "2.5": B, "007": B, "3": B });
    expect([...parseNavEntries(raw)]).toEqual([[0, A], [3, B]]);
    for (const bad of [null, "not json", "[]", "3"]) expect(parseNavEntries(bad).size).toBe(0);
    expect([...parseNavEntries(serializeNavEntries(entries("AB.A")))]).toEqual([...entries("AB.A")]);
  });

  it("keys name the tab, host and mux; anything else is not a key", () => {
    expect(parseNavKey(navKey("me@h|tmux", "me@h", "tmux"))).toEqual({ tabId: "me@h|tmux", host: "me@h", mux: "tmux" });
    for (const bad of ["", "[1,2,3]", '["a","b"]', "{}"]) expect(parseNavKey(bad)).toBeNull();
  });

  it("lives in sessionStorage under zorvi.nav.entries; a failing store loses nothing else", () => {
    const mem = new Map<string, string>();
    vi.stubGlobal("sessionStorage", { getItem: (k: string) => mem.get(k) ?? null, setItem: (k: string, v: string) => void mem.set(k, v), removeItem: (k: string) => void mem.delete(k) });
    saveNavEntries(entries("AB"));
    expect(JSON.parse(mem.get("zorvi.nav.entries")!)).toEqual({ "0": A, "1": B });
    expect([...loadNavEntries()]).toEqual([...entries("AB")]);
    vi.stubGlobal("sessionStorage", {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
      removeItem: () => undefined,
    });
    expect(loadNavEntries().size).toBe(0);
    expect(() => saveNavEntries(entries("A"))).not.toThrow();
    vi.unstubAllGlobals();
  });
});
