// The palette's one search over recent targets, agents, workspace tabs and
// previews, of one host or of every open host, and its list of recent picks.
import { agentRows } from "../chat/agentList";
import type { PreviewKind } from "../previews/previewRequests";
import { KEYS, isRecord, readJSON, writeJSON } from "../storage/storage";
import { childrenOf, groupsOf, type WorkspaceTree } from "../tree/tree";

export type PaletteKind = "recent" | "agent" | "tab" | "preview";

export interface PaletteItem {
  /** Unique within one list. */
  id: string;
  kind: PaletteKind;
  host: string;
  mux: string;
  title: string;
  subtitle: string;
  /** The tree node to open (agents and tabs). */
  nodeId?: string;
  /** What to preview: kind and address, with the port to forward for a remote host. */
  preview?: { kind: PreviewKind; url: string; port?: number };
  status?: string;
  /** What the recent list stores for this target. */
  visit: string;
}

export interface HostSource {
  host: string;
  mux: string;
  /** How the host is named to the user ("" hides it: a single host). */
  label: string;
  tree: WorkspaceTree | null;
  servers: unknown;
  pinned: ReadonlySet<string>;
}

export const MAX_RECENT_VISITS = 30;
const STATUS_RANK: Record<string, number> = { blocked: 0, done: 1, working: 2, idle: 3 };

const str = (v: unknown) => (typeof v === "string" ? v : "");
const join = (...parts: string[]) => parts.filter(Boolean).join(" · ");

function serverItems(src: HostSource): PaletteItem[] {
  if (!Array.isArray(src.servers)) return [];
  const out: PaletteItem[] = [];
  for (const s of src.servers) {
    if (!isRecord(s) || typeof s.port !== "number" || !Number.isInteger(s.port) || s.port <= 0 || s.port > 65535) continue;
    const url = `http://localhost:${s.port}`;
    const folder = str(s.cwd).replace(/\/+$/, "").split("/").pop() ?? "";
    out.push({
      id: `preview\n${src.host}\n${src.mux}\n${url}`,
      kind: "preview",
      host: src.host,
      mux: src.mux,
      title: str(s.name) || str(s.process) || `:${s.port}`,
      subtitle: join(`:${s.port}`, folder, src.label),
      preview: { kind: "web", url, port: s.port },
      visit: `embed:web:${url}`,
    });
  }
  return out;
}

/** Every target of the hosts, agents first (pinned, then by status and recency). */
export function paletteItems(sources: readonly HostSource[]): PaletteItem[] {
  const agents: Array<PaletteItem & { pinned: boolean; order: number }> = [];
  const tabs: PaletteItem[] = [];
  const previews: PaletteItem[] = [];
  for (const src of sources) {
    for (const r of agentRows(src.host, src.tree))
      agents.push({
        id: `agent\n${src.host}\n${src.mux}\n${r.nodeId}`,
        kind: "agent",
        host: src.host,
        mux: src.mux,
        title: r.title,
        subtitle: join(r.agent, r.where, src.label),
        nodeId: r.nodeId,
        status: r.status,
        visit: r.nodeId,
        pinned: src.pinned.has(r.key),
        order: r.order,
      });
    for (const g of groupsOf(src.tree))
      for (const c of childrenOf(g))
        tabs.push({
          id: `tab\n${src.host}\n${src.mux}\n${c.id}`,
          kind: "tab",
          host: src.host,
          mux: src.mux,
          title: c.title || c.label || c.id,
          subtitle: join(g.label || g.id, src.label),
          nodeId: c.id,
          visit: c.id,
        });
    previews.push(...serverItems(src));
  }
  agents.sort((a, b) => Number(b.pinned) - Number(a.pinned) || (STATUS_RANK[a.status!] ?? 4) - (STATUS_RANK[b.status!] ?? 4) || b.order - a.order);
  return [...agents.map(({ pinned: _p, order: _o, ...item }) => item), ...tabs, ...previews];
}

const PREVIEW_KINDS: readonly PreviewKind[] = ["web", "simulator", "file", "diff"];

/** A recent preview ("embed:", its kind, ":" and its address) that no listed target names. */
function recentPreview(visit: string, host: string, mux: string): PaletteItem | null {
  const m = /^embed:([a-z]+):(.+)$/s.exec(visit);
  if (!m || !PREVIEW_KINDS.includes(m[1] as PreviewKind)) return null;
  const kind = m[1] as PreviewKind;
  const url = m[2]!;
  if (kind === "web" && !/^https?:\/\//i.test(url)) return null;
  // a server of a remote host is reached again through a forward of its port
  const port = kind === "web" ? Number(/^http:\/\/localhost:(\d+)(?:\/|$)/.exec(url)?.[1] ?? NaN) : NaN;
  const preview = { kind, url, ...(port > 0 && port < 65536 ? { port } : {}) };
  return { id: `preview\n${host}\n${mux}\n${visit}`, kind: "preview", host, mux, title: url, subtitle: kind, preview, visit };
}

/** The recent picks that still name a target, newest first, as "recent" items. */
export function recentItems(items: readonly PaletteItem[], visits: readonly string[], here?: { host: string; mux: string }): PaletteItem[] {
  const out: PaletteItem[] = [];
  const seen = new Set<string>();
  for (const v of visits) {
    const hit =
      items.find((i) => i.visit === v && (i.kind !== "tab" || !items.some((a) => a.kind === "agent" && a.visit === v))) ??
      (here ? recentPreview(v, here.host, here.mux) : null);
    if (!hit || seen.has(hit.id)) continue;
    seen.add(hit.id);
    out.push({ ...hit, id: `recent\n${hit.id}`, kind: "recent" });
  }
  return out;
}

function score(item: PaletteItem, terms: readonly string[]): number {
  const title = item.title.toLowerCase();
  const all = `${title} ${item.subtitle.toLowerCase()}`;
  let total = 0;
  for (const term of terms) {
    if (title.startsWith(term)) total += 3;
    else if (new RegExp(`(^|[^\\p{L}\\p{N}])${term.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`, "u").test(title)) total += 2;
    else if (title.includes(term)) total += 1;
    else if (all.includes(term)) total += 0.5;
    else return 0;
  }
  return total;
}

/**
 * What the palette lists for a query: with none, recent targets then every
 * target; with one, the matches best first, each target once.
 */
export function searchPalette(items: readonly PaletteItem[], visits: readonly string[], query: string, limit = 50, here?: { host: string; mux: string }): PaletteItem[] {
  const recent = recentItems(items, visits, here);
  const terms = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (terms.length === 0) return [...recent.slice(0, 5), ...items].slice(0, limit);
  const recentRank = new Map(recent.map((r, i) => [r.id.slice("recent\n".length), i]));
  const seenNodes = new Set<string>();
  const known = new Set(items.map((i) => i.id));
  const pool = [...items, ...recent.filter((r) => !known.has(r.id.slice("recent\n".length)))];
  return pool
    .map((item, i) => ({ item, i, s: score(item, terms) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || (recentRank.get(a.item.id) ?? 1e9) - (recentRank.get(b.item.id) ?? 1e9) || a.i - b.i)
    .map((x) => x.item)
    .filter((item) => {
      // an agent child and its tab are one target: keep the better-ranked entry
      if (!item.nodeId) return true;
      const key = `${item.host}\n${item.mux}\n${item.nodeId}`;
      if (seenNodes.has(key)) return false;
      seenNodes.add(key);
      return true;
    })
    .slice(0, limit);
}

export function readVisits(): string[] {
  const v = readJSON(KEYS.recentVisits);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string").slice(0, MAX_RECENT_VISITS) : [];
}

export function recordVisit(visit: string): string[] {
  const next = [visit, ...readVisits().filter((v) => v !== visit)].slice(0, MAX_RECENT_VISITS);
  writeJSON(KEYS.recentVisits, next);
  return next;
}
