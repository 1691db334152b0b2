// The All hosts tab: the agents of every open host tab, each host's from its
// own event stream, hosts whose stream is offline marked as such.
import type { Health } from "../hosts/events";
import type { HostTab } from "../hosts/hostTabs";
import type { WorkspaceTree } from "../tree/tree";
import { agentRows, type AgentRow } from "./agentList";

export interface HostAgents {
  host: string;
  mux: string;
  offline: boolean;
  /** No tree has arrived yet. */
  loading: boolean;
  rows: AgentRow[];
}

const RANK: Record<string, number> = { blocked: 0, done: 1, working: 2 };

/**
 * Each host's last list with what it was made from: a host whose tree,
 * statuses and health are the same objects keeps its list, so one host's
 * update does not walk every other host's tree again.
 */
export type HostAgentsCache = Map<string, { tree: WorkspaceTree | null; shown: ReadonlyMap<string, string>; offline: boolean; value: HostAgents }>;

export function allHostsAgents(
  tabs: readonly HostTab[],
  streamOf: (host: string, mux: string) => { tree: WorkspaceTree | null; health: Health } | undefined,
  shownOf: (host: string, mux: string) => ReadonlyMap<string, string> = () => new Map(),
  cache?: HostAgentsCache,
): HostAgents[] {
  const seen = new Set<string>();
  const out: HostAgents[] = [];
  for (const tab of tabs) {
    if (tab.kind === "all") continue;
    const id = JSON.stringify([tab.host, tab.mux]);
    if (seen.has(id)) continue;
    seen.add(id);
    const s = streamOf(tab.host, tab.mux);
    const shown = shownOf(tab.host, tab.mux);
    const tree = s?.tree ?? null;
    const offline = s?.health === "offline";
    const known = cache?.get(id);
    if (known && known.tree === tree && known.shown === shown && known.offline === offline) {
      out.push(known.value);
      continue;
    }
    const rows = agentRows(tab.host, tree, (r) => shown.get(r.nodeId) ?? r.status).sort((a, b) => (RANK[a.status] ?? 3) - (RANK[b.status] ?? 3) || b.order - a.order);
    const value = { host: tab.host, mux: tab.mux, offline, loading: !tree, rows };
    cache?.set(id, { tree, shown, offline, value });
    out.push(value);
  }
  if (cache) for (const id of cache.keys()) if (!seen.has(id)) cache.delete(id);
  return out;
}
