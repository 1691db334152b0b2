// The workspace tree as one flat list of rows, so that only the rows near the
// view need to exist in the page; each row knows its depth and place among
// its siblings for assistive technology.
import { panesOf, type Child, type Group, type Pane } from "../tree/tree";
import type { ShownGroup } from "./sidebarView";

interface RowPlace {
  key: string;
  level: 1 | 2 | 3;
  /** 1-based place among its siblings, and how many siblings there are. */
  pos: number;
  size: number;
  group: Group;
}

export type TreeRow =
  | (RowPlace & { kind: "group"; open: boolean })
  | (RowPlace & { kind: "child"; child: Child })
  | (RowPlace & { kind: "pane"; child: Child; pane: Pane });

/** Rows in reading order; a child's panes are listed only when it has more than one. */
export function treeRows(groups: readonly ShownGroup[], isOpen: (g: Group) => boolean): TreeRow[] {
  const rows: TreeRow[] = [];
  groups.forEach(({ g, children }, gi) => {
    const open = isOpen(g);
    rows.push({ kind: "group", key: `g\u0000${g.id}`, level: 1, pos: gi + 1, size: groups.length, group: g, open });
    if (!open) return;
    children.forEach((child, ci) => {
      rows.push({ kind: "child", key: `c\u0000${child.id}`, level: 2, pos: ci + 1, size: children.length, group: g, child });
      const panes = panesOf(child);
      if (panes.length < 2) return;
      panes.forEach((pane, pi) => rows.push({ kind: "pane", key: `p\u0000${pane.id}`, level: 3, pos: pi + 1, size: panes.length, group: g, child, pane }));
    });
  });
  return rows;
}

/** The row of a node (child or pane) by id, or -1. */
export function rowOfNode(rows: readonly TreeRow[], id: string | undefined): number {
  if (id === undefined) return -1;
  return rows.findIndex((r) => (r.kind === "child" && r.child.id === id) || (r.kind === "pane" && r.pane.id === id));
}
