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

const NONE: readonly never[] = [];
const isNode = (v: unknown): boolean => typeof v === "object" && v !== null && typeof (v as { id?: unknown }).id === "string";

/**
 * The entries that are nodes. A list with no stray entries (what the daemon
 * sends) is handed back as it is, read-only: the sidebar walks every list of
 * a 5,000-node tree several times per update, and a copy each time costs.
 */
function nodesIn<T>(list: unknown): readonly T[] {
  if (!Array.isArray(list)) return NONE;
  for (let i = 0; i < list.length; i++) if (!isNode(list[i])) return list.filter(isNode) as T[];
  return list as T[];
}

export const groupsOf = (t: WorkspaceTree | null | undefined): readonly Group[] => nodesIn<Group>(t?.groups);

export const childrenOf = (g: Group): readonly Child[] => nodesIn<Child>(g.children);

export const panesOf = (c: Child): readonly Pane[] => nodesIn<Pane>(c.panes);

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
