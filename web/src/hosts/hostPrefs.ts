// This machine's choices about machines: the active host and multiplexer,
// recent remote hosts and their nicknames, and the last session location.
import { KEYS, isRecord, readJSON, readText, writeJSON, writeText } from "../storage/storage";

export function getActiveHost(): string {
  return readText(KEYS.activeHost) ?? "";
}

export function setActiveHost(target: string): void {
  writeText(KEYS.activeHost, target === "" ? null : target);
}

export function activeMuxKey(target: string): string {
  return target === "" ? KEYS.activeMux : `${KEYS.activeMux}:${target}`;
}

export function getActiveMux(target: string): string {
  return readText(activeMuxKey(target)) ?? "";
}

export function setActiveMux(target: string, mux: string): void {
  writeText(activeMuxKey(target), mux === "" ? null : mux);
}

export const MAX_RECENT_HOSTS = 8;

export function getRecentHosts(): string[] {
  const v = readJSON(KEYS.recentHosts);
  if (!Array.isArray(v)) return [];
  const out: string[] = [];
  for (const t of v) {
    if (typeof t === "string" && t !== "" && !out.includes(t)) out.push(t);
    if (out.length === MAX_RECENT_HOSTS) break;
  }
  return out;
}

function saveRecentHosts(list: string[]): void {
  writeJSON(KEYS.recentHosts, list.slice(0, MAX_RECENT_HOSTS));
}

/** Moves (or adds) a remote target to the front. */
export function pushRecentHost(target: string): void {
  if (target === "") return;
  saveRecentHosts([target, ...getRecentHosts().filter((t) => t !== target)]);
}

export function removeRecentHost(target: string): void {
  saveRecentHosts(getRecentHosts().filter((t) => t !== target));
  setHostName(target, "");
}

/** Replaces a target in place; its nickname moves with it. */
export function replaceRecentHost(oldTarget: string, newTarget: string): void {
  if (oldTarget === newTarget) return;
  const name = getHostNames()[oldTarget];
  const list = getRecentHosts()
    .map((t) => (t === oldTarget ? newTarget : t))
    .filter((t, i, all) => all.indexOf(t) === i);
  if (!list.includes(newTarget)) list.unshift(newTarget);
  saveRecentHosts(list);
  setHostName(oldTarget, "");
  if (name) setHostName(newTarget, name);
}

export const MAX_HOST_NAME = 64;

export function getHostNames(): Record<string, string> {
  const v = readJSON(KEYS.hostNames);
  const out: Record<string, string> = {};
  if (!isRecord(v)) return out;
  for (const [k, name] of Object.entries(v)) if (typeof name === "string" && name.trim() !== "") out[k] = name;
  return out;
}

export function setHostName(target: string, name: string): void {
  const names = getHostNames();
  const clean = [...name.trim()].slice(0, MAX_HOST_NAME).join("").trim();
  if (clean === "") {
    if (!(target in names)) return;
    delete names[target];
  } else names[target] = clean;
  writeJSON(KEYS.hostNames, names);
}

export function getLastSessionPath(): string {
  return readText(KEYS.lastSessionPath) ?? "";
}

export function setLastSessionPath(path: string): void {
  if (getLastSessionPath() !== path) writeText(KEYS.lastSessionPath, path);
}
