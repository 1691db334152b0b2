import { beforeEach, describe, expect, it } from "vitest";
import { EventStreams } from "./events";
import { closeHostTab, hostsState, openTab, setHostDeps, setNavigator, switchTab } from "./hosts";
import { getActiveHost, getActiveMux, useStore, type KeyValueStore } from "./storage";
import type { VersionResult } from "../api/version";

const mem = new Map<string, string>();
const store: KeyValueStore = { getItem: (k) => mem.get(k) ?? null, setItem: (k, v) => void mem.set(k, v), removeItem: (k) => void mem.delete(k) };

let went: string[];
let checked: string[];
let answer: VersionResult;

beforeEach(() => {
  mem.clear();
  useStore(store);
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
