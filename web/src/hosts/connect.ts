// The connect page: machines, their checks, and picking one.
import { checkVersion, checkVersionWithin, type VersionResult } from "../api/version";
import { PICK_LIMIT_MS, problemOf, type HostProblem } from "./hosts";
import { loadTabSet, tabId } from "./hostTabs";
import { DEFAULT_SESSION_PATH } from "./route";

import { createStore } from "../storage/store";
import { getActiveMux, getRecentHosts, pushRecentHost, setActiveHost } from "./hostPrefs";

export type EntryStatus = { state: "checking" } | VersionResult;

export interface ConnectState {
  hosts: string[];
  status: Record<string, EntryStatus>;
  /** The host being picked; others are disabled meanwhile. */
  picking: string | null;
  problem: HostProblem | null;
}

export const connectState = createStore<ConnectState>({
  hosts: ["", ...getRecentHosts()],
  status: {},
  picking: null,
  problem: null,
});

let checkFn = (host: string) => checkVersion(host);
let pickCheck = (host: string) => (host === "" ? checkVersion("") : checkVersionWithin(host, PICK_LIMIT_MS));
let load = (path: string) => location.assign(path);

export function setConnectDeps(d: {
  check?: (h: string) => Promise<VersionResult>;
  pickCheck?: (h: string) => Promise<VersionResult>;
  load?: (p: string) => void;
}): void {
  if (d.check) checkFn = d.check;
  if (d.pickCheck) pickCheck = d.pickCheck;
  if (d.load) load = d.load;
}

export function refreshHosts(): void {
  connectState.set((s) => ({ ...s, hosts: ["", ...getRecentHosts()] }));
}

function setStatus(host: string, st: EntryStatus): void {
  connectState.set((s) => ({ ...s, status: { ...s.status, [host]: st } }));
}

export function checkEntry(host: string): Promise<void> {
  setStatus(host, { state: "checking" });
  return checkFn(host).then((r) => setStatus(host, r));
}

/** Checks every entry at once. */
export function checkAll(): Promise<void> {
  return Promise.all(connectState.get().hosts.map(checkEntry)).then(() => undefined);
}

/** Where the page goes after a successful pick. */
export function landingPath(host: string): string {
  const tabs = loadTabSet();
  const mux = getActiveMux(host);
  const own = tabs.tabs.find((t) => t.id === tabId(host, mux));
  return own?.path ?? DEFAULT_SESSION_PATH;
}

export async function pick(host: string): Promise<boolean> {
  if (connectState.get().picking !== null) return false;
  connectState.set((s) => ({ ...s, picking: host, problem: null }));
  const r = await pickCheck(host);
  setStatus(host, r);
  const problem = problemOf(host, r);
  connectState.set((s) => ({ ...s, picking: null, problem }));
  if (problem) return false;
  setActiveHost(host);
  pushRecentHost(host);
  refreshHosts();
  load(landingPath(host));
  return true;
}

export function clearProblem(): void {
  connectState.set((s) => ({ ...s, problem: null }));
}
