// What the sidebar keeps on this device: the user's order of workspaces,
// names given to agents, and which agent commands were started.
import { isRecord, KEYS, readJSON, writeJSON } from "../storage/storage";
import { createStore } from "../storage/store";
import type { Group } from "../tree/tree";

const scope = (host: string, mux: string) => `${host}|${mux}`;

function readObject(key: string): Record<string, unknown> {
  const v = readJSON(key);
  return isRecord(v) ? v : {};
}

export function readSpaceOrder(host: string, mux: string): string[] {
  const list = readObject(KEYS.sidebarSpaceOrder)[scope(host, mux)];
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
}

export function writeSpaceOrder(host: string, mux: string, ids: readonly string[]): void {
  const all = readObject(KEYS.sidebarSpaceOrder);
  all[scope(host, mux)] = [...ids];
  writeJSON(KEYS.sidebarSpaceOrder, all);
}

/** Workspaces in the user's order; ones the user never placed keep the daemon's order after them. */
export function orderGroups<T extends Pick<Group, "id">>(groups: readonly T[], order: readonly string[]): T[] {
  const rank = new Map(order.map((id, i) => [id, i]));
  const placed = groups.filter((g) => rank.has(g.id)).sort((a, b) => rank.get(a.id)! - rank.get(b.id)!);
  return [...placed, ...groups.filter((g) => !rank.has(g.id))];
}

/** The list with one id moved before another (or to the end when `before` is null). */
export function moveBefore(ids: readonly string[], moved: string, before: string | null): string[] {
  const rest = ids.filter((id) => id !== moved);
  const at = before === null ? -1 : rest.indexOf(before);
  if (at < 0) return [...rest, moved];
  return [...rest.slice(0, at), moved, ...rest.slice(at)];
}

/** Key of an agent's local name: host, "|", and the session id else the node id. */
export const agentNameKey = (host: string, sessionOrId: string) => `${host}|${sessionOrId}`;

export function readAgentNames(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(readObject(KEYS.agentNames))) if (typeof v === "string" && v.trim()) out[k] = v;
  return out;
}

/** The names as views see them; changed by setAgentName. */
export const agentNames = createStore<Readonly<Record<string, string>>>(readAgentNames());

export function setAgentName(key: string, name: string): Record<string, string> {
  const all = readAgentNames();
  const clean = name.trim().slice(0, 200);
  if (clean) all[key] = clean;
  else delete all[key];
  writeJSON(KEYS.agentNames, all);
  agentNames.set(all);
  return all;
}

export interface AgentUsage {
  counts: Record<string, number>;
  last?: string;
}

export function readAgentUsage(): AgentUsage {
  const v = readObject(KEYS.agentUsage);
  const counts: Record<string, number> = {};
  if (isRecord(v.counts)) for (const [k, n] of Object.entries(v.counts)) if (typeof n === "number" && Number.isFinite(n)) counts[k] = n;
  return typeof v.last === "string" ? { counts, last: v.last } : { counts };
}

export function noteAgentStarted(agent: string): void {
  const u = readAgentUsage();
  u.counts[agent] = (u.counts[agent] ?? 0) + 1;
  writeJSON(KEYS.agentUsage, { counts: u.counts, last: agent });
}
