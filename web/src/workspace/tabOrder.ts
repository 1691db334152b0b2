// Moving a tab within its workspace: the order the sidebar shows at once,
// and the position the daemon is asked to move the tab to.
import type { Child, WorkspaceTree } from "../tree/tree";
import { moveBefore } from "./localState";

/** The tab `moved` placed before `before` (null: last); null when nothing moves. */
export function tabMove(ids: readonly string[], moved: string, before: string | null): { ids: string[]; index: number } | null {
  if (!ids.includes(moved) || moved === before) return null;
  const next = moveBefore(ids, moved, before);
  if (next.every((id, i) => id === ids[i])) return null;
  return { ids: next, index: next.indexOf(moved) };
}

/** Where Alt+Up and Alt+Down put a tab: the id it goes before (null: last), undefined at either end. */
export function tabKeyTarget(ids: readonly string[], id: string, up: boolean): string | null | undefined {
  const i = ids.indexOf(id);
  if (i < 0) return undefined;
  if (up) return i > 0 ? ids[i - 1]! : undefined;
  return i < ids.length - 1 ? (ids[i + 2] ?? null) : undefined;
}

/**
 * The order shown while a move is on its way: kept until the daemon has
 * answered and sent a tree after that answer; a refused move drops it.
 */
export interface PendingTabOrder {
  group: string;
  ids: string[];
  /** The tree shown when the daemon said yes; undefined while it has not answered. */
  answeredAt?: WorkspaceTree | null;
}

export function pendingApplies(p: PendingTabOrder | null, tree: WorkspaceTree | null): p is PendingTabOrder {
  return p !== null && (p.answeredAt === undefined || p.answeredAt === tree);
}

/** A workspace's tabs in the pending order; tabs it does not name keep their place after them. */
export function withTabOrder(groupId: string, children: readonly Child[], p: PendingTabOrder | null): readonly Child[] {
  if (!p || p.group !== groupId) return children;
  const rank = new Map(p.ids.map((id, i) => [id, i]));
  const placed = children.filter((c) => rank.has(c.id)).sort((a, b) => rank.get(a.id)! - rank.get(b.id)!);
  return [...placed, ...children.filter((c) => !rank.has(c.id))];
}
