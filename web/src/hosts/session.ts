// What the session page shows, decided outside the views.
import { fetchWorkspaces } from "../api/routes";
import { RECOMMENDED_DAEMON, versionAtLeast } from "../api/version";
import type { EventStream } from "./events";
import type { SessionSearch, SessionView } from "./route";

import { AGENT_SOURCES, findNode, focusedNode, panesOf, type NodeRef, type WorkspaceTree } from "../tree/tree";
import { getNagDismissed } from "./nagPrefs";

export const REMOTE_TREE_RACE_MS = 2_000;

export function hasTranscriptReader(source: string | undefined): boolean {
  return !!source && (AGENT_SOURCES as readonly string[]).includes(source);
}

/**
 * The tree to start with: the cached one, else the daemon's answer (for a
 * remote host raced against 2 s; null on time-out, the stream fills it in).
 */
export function initialTree(host: string, mux: string, stream: EventStream, fetch = fetchWorkspaces): Promise<WorkspaceTree | null> {
  if (stream.tree) return Promise.resolve(stream.tree);
  const p = fetch(host, mux).catch(() => null);
  if (host === "") return p;
  return Promise.race([p, new Promise<null>((r) => setTimeout(() => r(null), REMOTE_TREE_RACE_MS))]);
}

export interface Focus {
  node: NodeRef | null;
  /** The agent shown: from the node, else from the location. */
  source?: string;
  session?: string;
}

export function focusOf(tree: WorkspaceTree | null, search: SessionSearch): Focus {
  const node = search.node ? findNode(tree, search.node) : focusedNode(tree);
  const leaf = node?.pane ?? node?.child;
  let source = leaf?.agent || node?.child.agent || undefined;
  let session = leaf?.sessionId || node?.child.sessionId || undefined;
  if (!session && node && !node.pane) {
    const agentPane = panesOf(node.child).find((p) => p.focused && p.sessionId) ?? panesOf(node.child).find((p) => p.sessionId);
    if (agentPane) {
      session = agentPane.sessionId;
      source = source ?? agentPane.agent;
    }
  }
  if (!node) {
    source = search.source;
    session = search.session;
  }
  return { node, source, session };
}

const sameJson = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);
const groupHead = (g: NodeRef["group"]) => ({ ...g, children: undefined });

/**
 * Whether two foci show the same: the page keeps the last one then, so views
 * that read only the focus skip a tree update elsewhere. The kept node's group
 * may list older siblings: readers of a workspace's children find it in the tree.
 */
export function sameFocus(a: Focus, b: Focus): boolean {
  if (a.source !== b.source || a.session !== b.session) return false;
  if (a.node === b.node) return true;
  if (!a.node || !b.node) return false;
  const { group: ga, child: ca, pane: pa } = a.node;
  const { group: gb, child: cb, pane: pb } = b.node;
  return ga.id === gb.id && sameJson(groupHead(ga), groupHead(gb)) && sameJson(ca, cb) && sameJson(pa, pb);
}

/** Terminal unless chat was asked for and an agent with a transcript reader is known. */
export function centerView(search: SessionSearch, f: Focus): SessionView {
  if (search.view === "term") return "term";
  if (!f.node && !f.session && !f.source) return "term";
  if (hasTranscriptReader(f.source) && (f.session || f.source)) return "chat";
  return "term";
}

// The outdated-daemon notice: once per host per page load.
const nagged = new Set<string>();

export function shouldNag(host: string, version: string | undefined): boolean {
  if (!version || nagged.has(host)) return false;
  if (versionAtLeast(version, RECOMMENDED_DAEMON)) return false;
  const d = getNagDismissed(host);
  if (d && d.version === version && d.min === RECOMMENDED_DAEMON) return false;
  nagged.add(host);
  return true;
}

export function resetNagsForTest(): void {
  nagged.clear();
}

/**
 * The location to put in place of the current one once the node it names has
 * a session the location does not carry yet (a new or a changed one), so a
 * reload or Back returns to the same conversation; null when it already does.
 */
export function locationForSession(search: SessionSearch, f: Focus): SessionSearch | null {
  if (!search.node || !f.node || !f.session) return null;
  const source = f.source || search.source;
  if (search.session === f.session && search.source === source) return null;
  const next: SessionSearch = { ...search, session: f.session, node: search.node };
  if (source) next.source = source;
  return next;
}
