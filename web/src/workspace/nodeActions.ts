// The sidebar's node menu: which actions a node offers and the daemon
// request each one sends. Views only show the list and collect input.
import type { MuxKind } from "../terminal/target";
import { agentOf, cwdOf, leafOf, nodeTarget, workspaceTarget, type MenuNode } from "./nodeTargets";

export type ActionId =
  | "openTerminal" | "copyPath" | "rename" | "nameAgent" | "copySession" | "copyMuxId" | "pin"
  | "launch" | "newAgent" | "newTerminal" | "newTab" | "newPane" | "newWorktree"
  | "gitPull" | "gitPush" | "gitPublish" | "gitFetch" | "copyBranch" | "pinPanel" | "close";

/** Actions that ask for words first (a name, an agent command, a branch) or a confirmation. */
export const NEEDS_INPUT: ReadonlySet<ActionId> = new Set(["rename", "nameAgent", "launch", "newAgent", "newWorktree", "close"]);

export function menuActions(n: MenuNode, mux: MuxKind): ActionId[] {
  const out: ActionId[] = [];
  const leaf = leafOf(n);
  const agent = agentOf(n);
  const cwd = cwdOf(n);
  const git = n.group.git;
  if (leaf) out.push("openTerminal");
  if (cwd) out.push("copyPath");
  out.push("rename");
  if (agent) out.push("nameAgent");
  if (agent?.sessionId) out.push("copySession");
  if (leaf) out.push("copyMuxId");
  if (agent) out.push("pin");
  if (leaf && !agent) out.push("launch");
  out.push("newAgent", "newTerminal", "newTab");
  if (leaf) out.push("newPane");
  if (mux === "herdr" && !n.group.worktree) out.push("newWorktree");
  if (git?.branch && cwd) {
    out.push("gitPull", git.upstream ? "gitPush" : "gitPublish", "gitFetch", "copyBranch");
  }
  if (leaf) out.push("pinPanel");
  out.push("close");
  return out;
}

export type DaemonRequest =
  | { route: "close" | "create" | "launch" | "rename"; body: Record<string, string> }
  | { route: "git"; cwd: string; op: "pull" | "push" | "fetch" };

/** Words the user typed for an action. */
export interface ActionInput {
  label?: string;
  agent?: string;
}

/** The daemon request of an action, or null when it needs none (copying, pinning, opening). */
export function requestFor(id: ActionId, n: MenuNode, mux: MuxKind, input: ActionInput = {}): DaemonRequest | null {
  const cwd = cwdOf(n);
  const withLabel = (b: Record<string, string>) => (input.label?.trim() ? { ...b, label: input.label.trim() } : b);
  switch (id) {
    case "rename":
      return { route: "rename", body: { ...nodeTarget(mux, n), label: (input.label ?? "").trim() } };
    case "close":
      return { route: "close", body: nodeTarget(mux, n) };
    case "launch":
      return { route: "launch", body: { ...nodeTarget(mux, n), agent: (input.agent ?? "").trim() } };
    case "newAgent":
      return { route: "create", body: withLabel({ ...workspaceTarget(mux, n.group), cwd, agent: (input.agent ?? "").trim() }) };
    case "newTerminal":
      return { route: "create", body: cwd ? { ...workspaceTarget(mux, n.group), cwd } : workspaceTarget(mux, n.group) };
    case "newTab":
      return { route: "create", body: workspaceTarget(mux, n.group) };
    case "newPane":
      return { route: "create", body: nodeTarget(mux, n) };
    case "gitPull":
      return { route: "git", cwd, op: "pull" };
    case "gitPush":
    case "gitPublish":
      return { route: "git", cwd, op: "push" };
    case "gitFetch":
      return { route: "git", cwd, op: "fetch" };
    default:
      return null;
  }
}

/** What "close" removes, for the confirmation's wording. */
export function closeKind(n: MenuNode): "agent" | "pane" | "tab" | "workspace" {
  if (n.level === "workspace") return "workspace";
  if (agentOf(n)) return "agent";
  return n.level;
}

/** Agent commands offered first: the last one used, then by how often they were started. */
export function rankAgents(usage: { counts: Record<string, number>; last?: string }, known: readonly string[]): string[] {
  const all = [...new Set([...Object.keys(usage.counts), ...known])];
  all.sort((a, b) => (usage.counts[b] ?? 0) - (usage.counts[a] ?? 0) || known.indexOf(a) - known.indexOf(b));
  return usage.last && all.includes(usage.last) ? [usage.last, ...all.filter((a) => a !== usage.last)] : all;
}
