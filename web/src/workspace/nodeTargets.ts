// How a sidebar node is addressed in the daemon's workspace actions. tmux
// names a window "session:window" and herdr names tabs and panes by id, so
// the same node needs a different body for each multiplexer.
import type { MuxKind } from "../terminal/target";
import type { Child, Group, Pane } from "../tree/tree";

/** A node as the context menu sees it: a workspace, a tab (window) or a pane. */
export type MenuNode =
  | { level: "workspace"; group: Group }
  | { level: "tab"; group: Group; child: Child }
  | { level: "pane"; group: Group; child: Child; pane: Pane };

export type Target = Record<string, string>;

/** The window part of a tmux child id, without the session and its colon. */
export function tmuxWindow(group: Group, child: Child): string {
  const prefix = `${group.id}:`;
  return child.id.startsWith(prefix) ? child.id.slice(prefix.length) : child.id;
}

/** The body that names the node itself (close, rename, a new pane beside it, launch). */
export function nodeTarget(mux: MuxKind, n: MenuNode): Target {
  if (n.level === "pane") return { paneId: n.pane.id };
  if (n.level === "tab") return mux === "herdr" ? { tabId: n.child.id } : { session: n.group.id, window: tmuxWindow(n.group, n.child) };
  return mux === "herdr" ? { workspaceId: n.group.id } : { session: n.group.id };
}

/** The body that names the node's workspace (a new tab goes there). */
export function workspaceTarget(mux: MuxKind, group: Group): Target {
  return mux === "herdr" ? { workspaceId: group.id } : { session: group.id };
}

/** Moving a workspace or a tab to a new index; tmux moves windows only. */
export function moveTarget(mux: MuxKind, n: MenuNode, index: number): Record<string, string | number> | null {
  if (n.level === "pane") return null;
  if (mux === "herdr") return n.level === "tab" ? { tabId: n.child.id, index } : { workspaceId: n.group.id, index };
  if (n.level === "workspace") return null;
  return { session: n.group.id, window: tmuxWindow(n.group, n.child), index };
}

/**
 * What "copy multiplexer id" puts on the clipboard: the kind, the word for
 * the node and its id, and the herdr session when it is a named one.
 */
export function muxIdText(mux: MuxKind, n: MenuNode, muxChoice: string): string | null {
  if (n.level === "workspace") return null;
  const word = n.level === "pane" ? "pane" : mux === "herdr" ? "tab" : "window";
  const id = n.level === "pane" ? n.pane.id : n.child.id;
  let out = `${mux} ${word} ${id}`;
  if (mux === "herdr" && muxChoice.startsWith("herdr:")) {
    const name = muxChoice.slice(6);
    if (name !== "" && name !== "default") out += ` --session ${name}`;
  }
  return out;
}

/** The node's own leaf: the pane, else the tab (a workspace has none). */
export function leafOf(n: MenuNode): (Child | Pane) | null {
  return n.level === "pane" ? n.pane : n.level === "tab" ? n.child : null;
}

/** The folder the node works in: its own, else its workspace's first known one. */
export function cwdOf(n: MenuNode): string {
  const own = leafOf(n)?.cwd || (n.level === "pane" ? n.child.cwd : undefined);
  if (own) return own;
  if (n.group.worktree?.checkoutPath) return n.group.worktree.checkoutPath;
  for (const c of n.group.children ?? []) if (c && typeof c.cwd === "string" && c.cwd) return c.cwd;
  return "";
}

/** The agent session the node runs, with its agent source. */
export function agentOf(n: MenuNode): { agent: string; sessionId: string } | null {
  const leaf = leafOf(n);
  if (!leaf) return null;
  const agent = leaf.agent || (n.level === "pane" ? n.child.agent : "") || "";
  let sessionId = leaf.sessionId || "";
  if (!sessionId && n.level === "tab") sessionId = (n.child.panes ?? []).find((p) => p?.sessionId)?.sessionId ?? "";
  return agent || sessionId ? { agent, sessionId } : null;
}

/**
 * The checkout path offered for a typed branch: the prepared root, the
 * repository's name and the branch made safe as one folder name.
 */
export function worktreePath(root: string, repoName: string, branch: string): string {
  const sep = !root.startsWith("/") && !root.startsWith("~") && root.includes("\\") ? "\\" : "/";
  const base = root.replace(/[\\/]+$/, "");
  const leaf = branch.replace(/[^A-Za-z0-9]+/g, "-").toLowerCase().replace(/^-+|-+$/g, "") || "worktree";
  return `${base}${sep}${repoName}${sep}${leaf}`;
}
