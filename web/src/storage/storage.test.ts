import { beforeEach, describe, expect, it } from "vitest";
import {
  getGlass, getHostNames, getRecentHosts, getSidebarView, getSize, getSoundEnabled, KEYS, normalizeSidebarPrefs,
  normalizeTerminalPrefs, pushRecentHost, readText, replaceRecentHost, removeRecentHost, setActiveHost, setActiveMux,
  activeMuxKey, setGlass, setHostName, setLocalHostname, useStore, writeText, type KeyValueStore,
} from "./storage";

class MemoryStore implements KeyValueStore {
  data = new Map<string, string>();
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => void this.data.set(k, v);
  removeItem = (k: string) => void this.data.delete(k);
}

let mem: MemoryStore;
beforeEach(() => {
  mem = new MemoryStore();
  useStore(mem);
});

describe("terminal preferences", () => {
  const defaults = {
    uiFont: "", terminalFont: "", appFontSize: 13, fontSize: 13, cursorStyle: "block", renderer: "webgl",
    cursorBlink: true, hideHerdrSidebar: false, herdrPaneStreams: false, tmuxPaneStreams: false, macOptionIsMeta: false,
  };
  it.each([
    ["nothing stored", undefined, {}],
    ["not an object", [1, 2], {}],
    ["sizes clamp and round", { fontSize: 30.4, appFontSize: 7 }, { fontSize: 24, appFontSize: 8 }],
    ["appFontSize falls back to fontSize", { fontSize: 15.6 }, { fontSize: 16, appFontSize: 16 }],
    ["wrong types fall back", { fontSize: "14", cursorBlink: "no", cursorStyle: "beam", renderer: "canvas" }, {}],
    ["valid values kept", { cursorStyle: "bar", renderer: "dom", macOptionIsMeta: true, uiFont: "imported-ab" }, { cursorStyle: "bar", renderer: "dom", macOptionIsMeta: true, uiFont: "imported-ab" }],
  ])("%s", (_, raw, diff) => {
    expect(normalizeTerminalPrefs(raw, "webgl")).toEqual({ ...defaults, ...diff });
  });
  it("the desktop's dom renderer is the default", () => {
    expect(normalizeTerminalPrefs({}, "dom").renderer).toBe("dom");
  });
});

describe("sidebar preferences", () => {
  it("defaults, keeping only booleans", () => {
    expect(normalizeSidebarPrefs({ flattenPanes: false, muxNames: "yes" })).toEqual({
      contextUsed: false, flattenPanes: false, autoSortAgents: false, agentSubtitles: false, sortWorkspaces: false, muxNames: false,
    });
  });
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

describe("small settings", () => {
  it.each([
    [KEYS.sidebarView, null, () => getSidebarView(), "workspaces"],
    [KEYS.sidebarView, "agents", () => getSidebarView(), "agents"],
    [KEYS.sidebarView, "tree", () => getSidebarView(), "workspaces"],
    [KEYS.sound, null, () => getSoundEnabled(), true],
    [KEYS.sound, '{"enabled":false}', () => getSoundEnabled(), false],
    [KEYS.sound, "garbage", () => getSoundEnabled(), true],
    [KEYS.glassTransparency, "77", () => getGlass().transparency, 50],
    [KEYS.glassStyle, "frosted", () => getGlass().style, "sidebar"],
  ])("%s = %j", (key, raw, read, want) => {
    if (raw !== null) mem.setItem(key, raw);
    expect(read()).toEqual(want);
  });

  it("glass defaults remove their keys", () => {
    setGlass({ enabled: true, style: "regular", transparency: 20 });
    setGlass({ enabled: false, style: "sidebar", transparency: 10 });
    expect([...mem.data.keys()]).toEqual([]);
  });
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

describe("failing storage", () => {
  it("reads fall back and writes are ignored", () => {
    useStore({
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("quota");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    });
    expect(() => writeText("zorvi.x", "1")).not.toThrow();
    expect(getRecentHosts()).toEqual([]);
    expect(getSize("sidebarWidth")).toBe(260);
    expect(normalizeTerminalPrefs(undefined, "webgl").fontSize).toBe(13);
  });
});
