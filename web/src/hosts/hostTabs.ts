// Host tabs: pure operations on the tab set; callers persist the result.
import { isRecord, KEYS, readText, writeJSON } from "../storage/storage";

export interface HostTab {
  id: string;
  host: string;
  mux: string;
  path?: string;
  seenMux?: string;
  kind?: "all";
}

export interface TabSet {
  tabs: HostTab[];
  activeId: string | null;
}

export const MAX_HOST_TABS = 9;
export const ALL_TAB_ID = "all";

export function tabId(host: string, mux: string): string {
  return `${host}|${mux}`;
}

export function cleanTabPath(path: unknown): string | undefined {
  if (typeof path !== "string") return undefined;
  if (!path.startsWith("/session/") || path.startsWith("//")) return undefined;
  return path;
}

export const emptyTabSet = (): TabSet => ({ tabs: [], activeId: null });

/** Reads a stored tab set, dropping anything malformed. */
export function parseTabSet(raw: string | null): TabSet {
  let v: unknown;
  try {
    v = raw === null ? undefined : JSON.parse(raw);
  } catch {
    return emptyTabSet();
  }
  if (!isRecord(v) || !Array.isArray(v.tabs)) return emptyTabSet();
  const tabs: HostTab[] = [];
  const ids = new Set<string>();
  let hostCount = 0;
  for (const e of v.tabs) {
    if (!isRecord(e) || typeof e.host !== "string" || typeof e.mux !== "string") continue;
    const all = e.kind === "all";
    const id = all ? ALL_TAB_ID : tabId(e.host, e.mux);
    if (ids.has(id)) continue;
    if (!all && hostCount >= MAX_HOST_TABS) continue;
    const tab: HostTab = { id, host: e.host, mux: e.mux };
    const path = cleanTabPath(e.path);
    if (path !== undefined) tab.path = path;
    if (typeof e.seenMux === "string" && e.seenMux !== "") tab.seenMux = e.seenMux;
    if (all) tab.kind = "all";
    else hostCount++;
    ids.add(id);
    tabs.push(tab);
  }
  const activeId = typeof v.activeId === "string" && ids.has(v.activeId) ? v.activeId : null;
  return { tabs, activeId };
}

export function loadTabSet(): TabSet {
  return parseTabSet(readText(KEYS.hostTabs));
}

export function saveTabSet(set: TabSet): void {
  writeJSON(KEYS.hostTabs, set);
}

export function activeTab(set: TabSet): HostTab | undefined {
  return set.tabs.find((t) => t.id === set.activeId);
}

const hostTabCount = (set: TabSet) => set.tabs.filter((t) => t.kind !== "all").length;

/** Whether two stored choices name the same multiplexer on a host. */
export function sameMux(a: string, b: string, active: string): boolean {
  return a === b || (active !== "" && (a || active) === (b || active));
}

/**
 * Adds a tab for host and mux (or selects the one that already shows that
 * multiplexer, knowing the daemon's active one) and makes it active. Beyond
 * the limit the first host tab that is not active is replaced.
 */
export function addTab(set: TabSet, host: string, mux: string, active = ""): TabSet {
  const id = tabId(host, mux);
  const same = set.tabs.find((t) => t.id === id) ??
    set.tabs.find((t) => t.kind !== "all" && t.host === host && sameMux(t.mux, mux, active || (t.mux === "" ? t.seenMux ?? "" : "")));
  if (same) return { ...set, activeId: same.id };
  const tab: HostTab = { id, host, mux };
  if (hostTabCount(set) < MAX_HOST_TABS) return { tabs: [...set.tabs, tab], activeId: id };
  const victim = set.tabs.findIndex((t) => t.kind !== "all" && t.id !== set.activeId);
  const tabs = set.tabs.slice();
  tabs[victim] = tab;
  return { tabs, activeId: id };
}

/** On entering the session page: the active host and mux get a tab. */
export function enterSession(set: TabSet, host: string, mux: string): TabSet {
  const cur = activeTab(set);
  if (cur?.kind === "all") {
    if (cur.host === host && cur.mux === mux) return set;
    return { ...set, tabs: set.tabs.map((t) => (t === cur ? { ...t, host, mux, path: undefined } : t)) };
  }
  return addTab(set, host, mux);
}

export function addAllHostsTab(set: TabSet, host: string, mux: string): TabSet {
  if (set.tabs.some((t) => t.kind === "all")) return { ...set, activeId: ALL_TAB_ID };
  return { tabs: [...set.tabs, { id: ALL_TAB_ID, host, mux, kind: "all" }], activeId: ALL_TAB_ID };
}

export interface CloseResult {
  set: TabSet;
  /** The tab to switch to when the active one was closed. */
  switchTo: HostTab | null;
}

export function closeTab(set: TabSet, id: string): CloseResult {
  const index = set.tabs.findIndex((t) => t.id === id);
  if (index < 0 || set.tabs.length <= 1) return { set, switchTo: null };
  const closing = set.tabs[index]!;
  let tabs = set.tabs.filter((t) => t.id !== id);
  const allTab = set.tabs.find((t) => t.kind === "all");
  if (
    closing.kind !== "all" &&
    closing.host !== "" &&
    allTab &&
    set.activeId === ALL_TAB_ID &&
    allTab.host === closing.host &&
    allTab.mux === closing.mux
  ) {
    tabs = tabs.map((t) => (t.kind === "all" ? { ...t, host: "", mux: "", path: undefined } : t));
  }
  if (set.activeId !== id) return { set: { tabs, activeId: set.activeId }, switchTo: null };
  const next = tabs[Math.max(0, index - 1)]!;
  return { set: { tabs, activeId: next.id }, switchTo: next };
}

export function updateTab(set: TabSet, id: string, change: Partial<Pick<HostTab, "path" | "seenMux">>): TabSet {
  let changed = false;
  const tabs = set.tabs.map((t) => {
    if (t.id !== id) return t;
    const path = "path" in change ? cleanTabPath(change.path) : t.path;
    const seenMux = "seenMux" in change ? change.seenMux || undefined : t.seenMux;
    if (path === t.path && seenMux === t.seenMux) return t;
    changed = true;
    return { ...t, path, seenMux };
  });
  return changed ? { ...set, tabs } : set;
}

/** host|mux keys still used by some tab (event streams of others can go). */
export function streamsInUse(set: TabSet): Set<string> {
  return new Set(set.tabs.map((t) => tabId(t.host, t.mux)));
}

export function muxLabel(mux: string): string {
  return mux === "herdr:default" ? "herdr" : mux;
}
