import { beforeEach, describe, expect, it, vi } from "vitest";
import { EventStreams } from "./events";
import { closeHostTab, hostsState, navTabs, openAllHostsTab, openTab, setHostDeps, setNavigator, switchTab } from "./hosts";
import { navKey } from "./navEntries";
import { type KeyValueStore } from "../storage/storage";
import type { VersionResult } from "../api/version";
import { getActiveHost, getActiveMux } from "./hostPrefs";

const mem = new Map<string, string>();
const store: KeyValueStore = { getItem: (k) => mem.get(k) ?? null, setItem: (k, v) => void mem.set(k, v), removeItem: (k) => void mem.delete(k) };

let went: string[];
let checked: string[];
let answer: VersionResult;

beforeEach(() => {
  mem.clear();
  vi.stubGlobal("localStorage", store);
  went = [];
  checked = [];
  answer = { state: "ok", version: "0.5.0" };
  setNavigator({ go: (p) => went.push(p) });
  setHostDeps({
    streams: new EventStreams(() => {
      throw new Error("no sockets in this test");
    }),
    check: async (h) => {
      checked.push(h);
      return answer;
    },
  });
  hostsState.set({
    tabs: {
      tabs: [
        { id: "|", host: "", mux: "" },
        { id: "far|tmux", host: "far", mux: "tmux", path: "/session/main?view=term" },
      ],
      activeId: "|",
    },
    host: "",
    mux: "",
    switching: null,
    problem: null,
  });
});

describe("switching host tabs", () => {
  it("an unreachable remote host is refused with the diagnosis and nothing changes", async () => {
    answer = { state: "unreachable", detail: "Permission denied (publickey)." };
    expect(await switchTab("far|tmux")).toBe(false);
    const s = hostsState.get();
    expect(s.tabs.activeId).toBe("|");
    expect(s.problem).toMatchObject({ tabId: "far|tmux", kind: "unreachable", diagnosis: "auth" });
    expect(went).toEqual([]);
    expect(getActiveHost()).toBe("");
  });

  it("a reachable one becomes active with its mux and remembered path", async () => {
    expect(await switchTab("far|tmux")).toBe(true);
    expect(checked).toEqual(["far"]);
    expect(went).toEqual(["/session/main?view=term"]);
    expect(getActiveHost()).toBe("far");
    expect(getActiveMux("far")).toBe("tmux");
    expect(JSON.parse(mem.get("zorvi.hostTabs")!).activeId).toBe("far|tmux");
  });

  it("this machine is switched to without a check", async () => {
    hostsState.set((s) => ({ ...s, tabs: { ...s.tabs, activeId: "far|tmux" } }));
    await switchTab("|");
    expect(checked).toEqual([]);
    expect(went).toEqual(["/session/main?view=chat"]);
  });

  it("an outdated host picked for a new tab is not added", async () => {
    answer = { state: "outdated", version: "0.2.0" };
    expect(await openTab("old", "")).toMatchObject({ kind: "outdated", version: "0.2.0" });
    expect(hostsState.get().tabs.tabs).toHaveLength(2);
  });

  it("closing the active tab switches to the one before it", async () => {
    hostsState.set((s) => ({ ...s, tabs: { ...s.tabs, activeId: "far|tmux" } }));
    await closeHostTab("far|tmux");
    expect(hostsState.get().tabs).toEqual({ tabs: [{ id: "|", host: "", mux: "" }], activeId: "|" });
    expect(went).toEqual(["/session/main?view=chat"]);
  });
});

describe("one tab per multiplexer", () => {
  it.each([
    // existing tab's mux (and seenMux), picked mux, daemon's mux → tab that ends up active
    ["", undefined, "", "tmux", "far|"],
    ["", undefined, "tmux", "tmux", "far|"],
    ["tmux", undefined, "", "tmux", "far|tmux"],
    ["", "tmux", "tmux", "", "far|"],
    ["", undefined, "herdr:default", "tmux", "far|herdr:default"],
  ])("tab %j (seen %j), picking %j with the daemon on %j → %s", async (tabMux, seenMux, picked, daemon, want) => {
    hostsState.set((s) => ({ ...s, tabs: { tabs: [{ id: "|", host: "", mux: "" }, { id: `far|${tabMux}`, host: "far", mux: tabMux, seenMux }], activeId: "|" } }));
    await openTab("far", picked, daemon);
    expect(hostsState.get().tabs.activeId).toBe(want);
    expect(hostsState.get().tabs.tabs.filter((t) => t.host === "far").length).toBe(want === `far|${tabMux}` ? 1 : 2);
  });
});

describe("the All hosts tab", () => {
  it("opens from the active host with its location, once", () => {
    hostsState.set((s) => ({ ...s, tabs: { tabs: [{ id: "|", host: "", mux: "", path: "/session/main?view=term&node=a" }], activeId: "|" } }));
    openAllHostsTab();
    expect(hostsState.get().tabs).toEqual({
      tabs: [
        { id: "|", host: "", mux: "", path: "/session/main?view=term&node=a" },
        { id: "all", host: "", mux: "", kind: "all", path: "/session/main?view=term&node=a" },
      ],
      activeId: "all",
    });
    expect(went).toEqual(["/session/main?view=term&node=a"]);
    openAllHostsTab();
    expect(hostsState.get().tabs.tabs).toHaveLength(2);
  });
});

describe("history entries and tabs", () => {
  it("an entry's key names the active tab, host and mux; off the session page there is none", () => {
    expect(navTabs.keyFor("/session/main")).toBe(navKey("|", "", ""));
    expect(navTabs.keyFor("/")).toBeNull();
    hostsState.set((s) => ({ ...s, tabs: { tabs: [...s.tabs.tabs, { id: "all", host: "far", mux: "tmux", kind: "all" }], activeId: "all" }, host: "far", mux: "tmux" }));
    expect(navTabs.keyFor("/session/main")).toBe(navKey("all", "far", "tmux"));
  });

  it("returning to another tab's entry makes that tab active without navigating", () => {
    expect(navTabs.restore(navKey("far|tmux", "far", "tmux"))).toBe(true);
    expect(hostsState.get()).toMatchObject({ host: "far", mux: "tmux", tabs: { activeId: "far|tmux" } });
    expect(getActiveHost()).toBe("far");
    expect(went).toEqual([]);
    expect(navTabs.restore(navKey("gone|", "gone", ""))).toBe(false);
    expect(navTabs.restore("garbage")).toBe(false);
    expect(hostsState.get().tabs.activeId).toBe("far|tmux");
  });

  it("an All hosts entry brings back the host it showed", () => {
    hostsState.set((s) => ({ ...s, tabs: { tabs: [...s.tabs.tabs, { id: "all", host: "", mux: "", kind: "all" }], activeId: "|" } }));
    expect(navTabs.restore(navKey("all", "far", "tmux"))).toBe(true);
    expect(hostsState.get().tabs.tabs.find((t) => t.id === "all")).toMatchObject({ host: "far", mux: "tmux" });
    expect(hostsState.get().tabs.activeId).toBe("all");
  });
});
