// The agents sidebar: every agent node of a tree, in sections by what it
// needs from the user, pinned agents apart.
import { KEYS, readJSON, writeJSON } from "../storage/storage";
import { childrenOf, groupsOf, normalizeStatus, panesOf, type WorkspaceTree } from "../tree/tree";

export type AgentSection = "waiting" | "done" | "working" | "idle" | "pinned";
export const SECTIONS: readonly AgentSection[] = ["waiting", "done", "working", "idle", "pinned"];

export interface AgentRow {
  /** The node to open: the pane when the agent is one, else the child. */
  nodeId: string;
  /** Host target, "|" and the session id (else the node id): pins and names use it. */
  key: string;
  title: string;
  agent: string;
  status: string;
  order: number;
  where: string;
}

export function agentRows(host: string, tree: WorkspaceTree | null, statusOf: (row: AgentRow) => string = (r) => r.status): AgentRow[] {
  const rows: AgentRow[] = [];
  for (const g of groupsOf(tree))
    for (const c of childrenOf(g)) {
      const agentPanes = panesOf(c).filter((p) => p.agent);
      const leaves = agentPanes.length > 1 ? agentPanes : c.agent ? [{ ...c, id: agentPanes[0]?.id ?? c.id }] : agentPanes;
      for (const p of leaves) {
        const row: AgentRow = {
          nodeId: p.id,
          key: `${host}|${p.sessionId || c.sessionId || p.id}`,
          title: p.title || c.title || p.label || c.label || p.id,
          agent: p.agent || c.agent || "",
          status: normalizeStatus(p.agentStatus ?? c.agentStatus),
          order: typeof c.stateChangeOrder === "number" ? c.stateChangeOrder : 0,
          where: g.label || g.id,
        };
        row.status = statusOf(row);
        rows.push(row);
      }
    }
  return rows;
}

const SECTION_OF: Record<string, AgentSection> = { blocked: "waiting", done: "done", working: "working" };

export function agentSections(rows: readonly AgentRow[], pinned: ReadonlySet<string>): Map<AgentSection, AgentRow[]> {
  const out = new Map<AgentSection, AgentRow[]>(SECTIONS.map((s) => [s, []]));
  for (const r of rows) out.get(pinned.has(r.key) ? "pinned" : (SECTION_OF[r.status] ?? "idle"))!.push(r);
  for (const list of out.values()) list.sort((a, b) => b.order - a.order || a.title.localeCompare(b.title));
  return out;
}

export function readPinned(): Set<string> {
  const v = readJSON(KEYS.sidebarPinned);
  return new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
}

export function togglePinned(key: string): Set<string> {
  const s = readPinned();
  if (s.has(key)) s.delete(key);
  else s.add(key);
  writeJSON(KEYS.sidebarPinned, [...s]);
  return s;
}

