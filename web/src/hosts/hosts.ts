// Machines the page works with: the active host, host tabs and switching.
import { checkVersionWithin, type VersionResult, getLocalHostname } from "../api/version";
import { diagnoseSsh, type SshDiagnosis } from "../api/sshDiagnosis";
import { eventStreams, type EventStreams } from "./events";
import {
  activeTab, addAllHostsTab, addTab, ALL_TAB_ID, closeTab, enterSession, loadTabSet, saveTabSet, streamsInUse, tabId, updateTab,
  type HostTab, type TabSet,
} from "./hostTabs";
import { navKey, parseNavKey } from "./navEntries";
import type { NavTabs } from "./navHistory";
import { DEFAULT_SESSION_PATH, isSessionPath } from "./route";

import { createStore } from "../storage/store";
import { daemonAddress, splitTarget, targetLabel } from "./hostTarget";
import { getActiveHost, getActiveMux, getHostNames, pushRecentHost, setActiveHost, setActiveMux, setLastSessionPath } from "./hostPrefs";

/** Why a host could not be used. */
export interface HostProblem {
  host: string;
  kind: "outdated" | "unreachable";
  version?: string;
  detail?: string;
  diagnosis?: SshDiagnosis;
}

export function problemOf(host: string, r: VersionResult): HostProblem | null {
  if (r.state === "ok") return null;
  if (r.state === "outdated") return { host, kind: "outdated", version: r.version };
  const detail = r.detail ?? "";
  return { host, kind: "unreachable", detail, diagnosis: host === "" ? undefined : diagnoseSsh(detail) };
}

/** Hard limit of a pick: the version check raced against 16 s. */
export const PICK_LIMIT_MS = 16_000;

export interface HostsState {
  tabs: TabSet;
  host: string;
  mux: string;
  /** Id of the tab being switched to, while its host is checked. */
  switching: string | null;
  /** A refused switch, shown on its tab. */
  problem: (HostProblem & { tabId: string }) | null;
}

export const hostsState = createStore<HostsState>({
  tabs: loadTabSet(),
  host: getActiveHost(),
  mux: getActiveMux(getActiveHost()),
  switching: null,
  problem: null,
});

export interface Navigator {
  /**
   * In-page navigation when a session page is mounted, else a new document.
   * `tab` goes into the history entry's state, so that switching to a tab
   * whose location equals the current one still makes an entry of its own.
   */
  go(path: string, tab?: string): void;
}

let nav: Navigator = { go: (p) => location.assign(p) };
export function setNavigator(n: Navigator): void {
  nav = n;
}

let streams: EventStreams = eventStreams;
let check = (host: string) => checkVersionWithin(host, PICK_LIMIT_MS);
/** Tests inject the stream table and the check. */
export function setHostDeps(d: { streams?: EventStreams; check?: (host: string) => Promise<VersionResult> }): void {
  if (d.streams) streams = d.streams;
  if (d.check) check = d.check;
}

function commit(tabs: TabSet, extra: Partial<HostsState> = {}): void {
  saveTabSet(tabs);
  hostsState.set((s) => ({ ...s, ...extra, tabs }));
  streams.keepOnly(streamsInUse(tabs));
}

/** The session page mounted: the active host and mux get a tab. */
export function enterSessionPage(): void {
  const s = hostsState.get();
  const tabs = enterSession(s.tabs, s.host, s.mux);
  if (tabs !== s.tabs) commit(tabs);
}

function activate(tab: HostTab, tabs: TabSet): void {
  setActiveHost(tab.host);
  setActiveMux(tab.host, tab.mux);
  commit({ ...tabs, activeId: tab.id }, { host: tab.host, mux: tab.mux, switching: null, problem: null });
  const path = tab.path ?? DEFAULT_SESSION_PATH;
  nav.go(path, navTabs.keyFor(path) ?? undefined);
}

/** Switches to a tab; a remote host without a live stream is checked first. */
export async function switchTab(id: string, base: TabSet = hostsState.get().tabs): Promise<boolean> {
  const tab = base.tabs.find((t) => t.id === id);
  if (!tab) return false;
  if (tab.host !== "" && !streams.isConnected(tab.host, tab.mux)) {
    hostsState.set((s) => ({ ...s, switching: id, problem: null }));
    const problem = problemOf(tab.host, await check(tab.host));
    if (problem) {
      hostsState.set((s) => ({ ...s, switching: null, problem: { ...problem, tabId: id } }));
      return false;
    }
  }
  activate(tab, base);
  return true;
}

/** Adds (or selects) a tab for a host picked in the machine picker. */
export async function openTab(host: string, mux: string, daemonMux = ""): Promise<HostProblem | null> {
  const s = hostsState.get();
  if (host !== "" && !streams.isConnected(host, mux)) {
    const problem = problemOf(host, await check(host));
    if (problem) return problem;
    pushRecentHost(host);
  }
  const tabs = addTab(s.tabs, host, mux, daemonMux);
  activate(activeTab(tabs)!, tabs);
  return null;
}

/** Opens (or selects) the All hosts tab, starting from the active host. */
export function openAllHostsTab(): void {
  const s = hostsState.get();
  const from = activeTab(s.tabs);
  let tabs = addAllHostsTab(s.tabs, s.host, s.mux);
  if (from && from.kind !== "all" && !s.tabs.tabs.some((t) => t.kind === "all")) tabs = updateTab(tabs, ALL_TAB_ID, { path: from.path });
  activate(activeTab(tabs)!, tabs);
}

export async function closeHostTab(id: string): Promise<void> {
  const s = hostsState.get();
  const r = closeTab(s.tabs, id);
  if (r.set === s.tabs) return;
  if (r.switchTo) {
    const ok = await switchTab(r.switchTo.id, r.set);
    if (ok) return;
  }
  commit(r.set);
}

export function dismissProblem(): void {
  hostsState.set((s) => ({ ...s, problem: null }));
}

/** After each navigation to a session path. */
export function recordSessionPath(path: string, desktop: boolean): void {
  if (!isSessionPath(path)) return;
  const s = hostsState.get();
  if (s.tabs.activeId) {
    const tabs = updateTab(s.tabs, s.tabs.activeId, { path });
    if (tabs !== s.tabs) commit(tabs);
  }
  if (desktop) setLastSessionPath(path);
}

export function recordSeenMux(daemonMux: string): void {
  const s = hostsState.get();
  const tab = activeTab(s.tabs);
  if (!tab || tab.mux !== "" || daemonMux === "" || tab.seenMux === daemonMux) return;
  commit(updateTab(s.tabs, tab.id, { seenMux: daemonMux }));
}

/** History entries remember the tab, host and mux they were made in. */
export const navTabs: NavTabs = {
  keyFor(pathname) {
    if (!isSessionPath(pathname)) return null;
    const s = hostsState.get();
    const all = activeTab(s.tabs)?.kind === "all";
    return navKey(all ? ALL_TAB_ID : tabId(s.host, s.mux), s.host, s.mux);
  },
  restore(key) {
    const k = parseNavKey(key);
    const s = hostsState.get();
    const tab = k && s.tabs.tabs.find((t) => t.id === k.tabId);
    if (!k || !tab) return false;
    const tabs =
      tab.kind === "all" ? { ...s.tabs, tabs: s.tabs.tabs.map((t) => (t === tab ? { ...t, host: k.host, mux: k.mux } : t)) } : s.tabs;
    setActiveHost(k.host);
    setActiveMux(k.host, k.mux);
    commit({ ...tabs, activeId: tab.id }, { host: k.host, mux: k.mux, switching: null, problem: null });
    return true;
  },
};

/**
 * The name a machine is shown with, everywhere: its nickname, else this
 * machine's host name, else the target with a daemon port that is not the
 * default written as " #port".
 */
export function machineName(host: string, localFallback: string): string {
  const nick = getHostNames()[host];
  if (nick) return nick;
  if (host === "") return getLocalHostname() || localFallback;
  return targetLabel(host);
}

/** The whole target, for reading in full on hover and focus. */
export function machineTarget(host: string): { ssh: string; address: string } {
  return { ssh: splitTarget(host).ssh, address: daemonAddress(host) };
}

export { tabId };

/** The All hosts tab shows an agent of another host: that host becomes its own. */
export function showHostInAllTab(host: string, mux: string): void {
  setActiveHost(host);
  setActiveMux(host, mux);
  hostsState.set((s) => ({ ...s, host, mux }));
}
