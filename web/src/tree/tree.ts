// The workspace tree as the host daemon sends it.

export type AgentStatus = "working" | "blocked" | "done" | "idle" | "unknown";

export interface Pane {
  id: string;
  label?: string;
  title?: string;
  focused?: boolean;
  cwd?: string;
  agent?: string;
  sessionId?: string;
  agentStatus?: AgentStatus;
}

export interface Child extends Pane {
  command?: string;
  paneCount?: number;
  agentPaneCount?: number;
  stateChangeOrder?: number;
  panes?: Pane[];
}

export interface Group {
  id: string;
  label?: string;
  focused?: boolean;
  git?: { branch?: string; ahead?: number; behind?: number; upstream?: string };
  worktree?: { checkoutPath?: string };
  children?: Child[];
}

export interface WorkspaceTree {
  kind?: "tmux" | "herdr";
  capabilities?: { paneFocus?: string };
  groups: Group[];
}

export function isWorkspaceTree(v: unknown): v is WorkspaceTree {
  return typeof v === "object" && v !== null && Array.isArray((v as { groups?: unknown }).groups);
}

/** Agent sources the daemon names. */
export const AGENT_SOURCES = [
  "claude", "qoder", "devin", "copilot", "amp", "droid", "jcode", "goose", "codex",
  "antigravity", "cursor", "grok", "opencode", "pi", "omo", "omp", "kimi", "hermes",
] as const;

export const groupsOf = (t: WorkspaceTree | null | undefined): Group[] =>
  (t?.groups ?? []).filter((g): g is Group => typeof g === "object" && g !== null && typeof g.id === "string");

export const childrenOf = (g: Group): Child[] =>
  (Array.isArray(g.children) ? g.children : []).filter((c) => typeof c === "object" && c !== null && typeof c.id === "string");

export const panesOf = (c: Child): Pane[] =>
  (Array.isArray(c.panes) ? c.panes : []).filter((p) => typeof p === "object" && p !== null && typeof p.id === "string");

export interface NodeRef {
  group: Group;
  child: Child;
  pane?: Pane;
}

/** The node an id names (child or pane), with its ancestors. */
export function findNode(tree: WorkspaceTree | null | undefined, id: string): NodeRef | null {
  for (const group of groupsOf(tree))
    for (const child of childrenOf(group)) {
      if (child.id === id) return { group, child };
      const pane = panesOf(child).find((p) => p.id === id);
      if (pane) return { group, child, pane };
    }
  return null;
}

/** The tree's focused node: focused child of the focused group, and its focused pane. */
export function focusedNode(tree: WorkspaceTree | null | undefined): NodeRef | null {
  const group = groupsOf(tree).find((g) => g.focused);
  if (!group) return null;
  const child = childrenOf(group).find((c) => c.focused);
  if (!child) return null;
  const pane = panesOf(child).find((p) => p.focused);
  return pane ? { group, child, pane } : { group, child };
}

export function normalizeStatus(s: unknown): AgentStatus {
  return s === "working" || s === "blocked" || s === "done" || s === "idle" ? s : "unknown";
}
