import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStore } from "../storage/memoryStore";
import { KEYS, readText } from "../storage/storage";
import { activeMuxKey, getHostNames, getRecentHosts, pushRecentHost, removeRecentHost, replaceRecentHost, setActiveHost, setActiveMux, setHostName } from "./hostPrefs";
import { setLocalHostname } from "../api/version";

let mem: MemoryStore;
beforeEach(() => {
  mem = new MemoryStore();
  vi.stubGlobal("localStorage", mem);
});

describe("machines", () => {
  it("recent hosts: newest first, unique, at most 8, junk skipped", () => {
    mem.setItem(KEYS.recentHosts, JSON.stringify(["a", 3, "", "a", "b"]));
    expect(getRecentHosts()).toEqual(["a", "b"]);
    for (const h of ["c", "d", "e", "f", "g", "h", "i", "b"]) pushRecentHost(h);
    expect(getRecentHosts()).toEqual(["b", "i", "h", "g", "f", "e", "d", "c"]);
  });

  it("editing a host replaces it in place and moves its nickname", () => {
    mem.setItem(KEYS.recentHosts, JSON.stringify(["a", "b", "c"]));
    setHostName("b", "  Builder  ");
    replaceRecentHost("b", "b#24600");
    expect(getRecentHosts()).toEqual(["a", "b#24600", "c"]);
    expect(getHostNames()).toEqual({ "b#24600": "Builder" });
    removeRecentHost("b#24600");
    expect(getRecentHosts()).toEqual(["a", "c"]);
    expect(getHostNames()).toEqual({});
  });

  it.each([
    ["70 characters keep 64", "x".repeat(70), "x".repeat(64)],
    ["leading spaces are trimmed before the cut", "   " + "y".repeat(70), "y".repeat(64)],
    ["a cut that ends in a space is trimmed again", "a".repeat(63) + "  tail", "a".repeat(63)],
    ["characters beyond the basic plane count once", "名".repeat(10) + "😀".repeat(60), "名".repeat(10) + "😀".repeat(54)],
  ])("nickname: %s", (_, typed, want) => {
    setHostName("a", typed);
    expect(getHostNames().a).toBe(want);
  });

  it("an empty nickname removes it", () => {
    setHostName("a", "box");
    setHostName("a", "   ");
    expect(getHostNames()).toEqual({});
  });

  it("this machine has no key of its own; mux keys are per host", () => {
    setActiveHost("");
    expect(readText(KEYS.activeHost)).toBeNull();
    setActiveMux("me@box", "herdr:work");
    expect(mem.getItem(activeMuxKey("me@box"))).toBe("herdr:work");
    expect(activeMuxKey("")).toBe("zorvi.activeMux");
    expect(activeMuxKey("me@box")).toBe("zorvi.activeMux:me@box");
  });

  it("the local host name keeps its first label", () => {
    setLocalHostname("atlas.example.lan");
    expect(mem.getItem(KEYS.localHostname)).toBe("atlas");
  });
});
