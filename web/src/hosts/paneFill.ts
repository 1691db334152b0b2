// Pane lists the tree leaves out, asked from the daemon for the node shown.
// An answer counts only for the tree it was asked for: a newer tree may have
// closed or moved the panes, so a late answer is dropped and asked again.
import { childrenOf, groupsOf, type Child, type Pane, type WorkspaceTree } from "../tree/tree";

export type FetchPanes = (groupId: string, childId: string) => Promise<unknown[]>;

/** A child carries its panes, or has one pane that is the child itself. */
export function childNeedsPanes(child: Child): boolean {
  return !Array.isArray(child.panes) && (typeof child.paneCount !== "number" || child.paneCount > 1);
}

const cleanPanes = (list: unknown[]): Pane[] =>
  list.filter((p): p is Pane => typeof p === "object" && p !== null && typeof (p as Pane).id === "string");

/** The tree with the fetched panes put under the children that lack their own. */
export function withFilledPanes(tree: WorkspaceTree | null, fills: ReadonlyMap<string, Pane[]>): WorkspaceTree | null {
  if (!tree || fills.size === 0) return tree;
  let changed = false;
  const groups = groupsOf(tree).map((g) => {
    let touched = false;
    const children = childrenOf(g).map((c) => {
      const panes = fills.get(c.id);
      if (!panes || Array.isArray(c.panes)) return c;
      touched = true;
      return { ...c, panes };
    });
    if (!touched) return g;
    changed = true;
    return { ...g, children };
  });
  return changed ? { ...tree, groups } : tree;
}

export class PaneFill {
  private fills = new Map<string, Pane[]>();
  private tree: WorkspaceTree | null = null;
  private asked = new Set<string>();
  private shown: WorkspaceTree | null | undefined;

  constructor(
    private readonly fetch: FetchPanes,
    private readonly onChange: () => void,
  ) {}

  /** A new tree: earlier questions no longer count; answers kept for children still lacking panes stay shown. */
  setTree(tree: WorkspaceTree | null): void {
    if (tree === this.tree) return;
    this.tree = tree;
    this.shown = undefined;
    this.asked.clear();
    // nothing fetched to keep: no walk of every child (5,000 of them on a big host, every update)
    if (this.fills.size === 0) return;
    const lacking = new Set<string>();
    for (const g of groupsOf(tree)) for (const c of childrenOf(g)) if (childNeedsPanes(c)) lacking.add(c.id);
    for (const id of [...this.fills.keys()]) if (!lacking.has(id)) this.fills.delete(id);
  }

  /** Asks once per tree for the panes of a child that lacks them. */
  want(groupId: string, childId: string): void {
    const tree = this.tree;
    const group = groupsOf(tree).find((g) => g.id === groupId);
    const child = group && childrenOf(group).find((c) => c.id === childId);
    if (!child || !childNeedsPanes(child) || this.asked.has(childId)) return;
    this.asked.add(childId);
    this.fetch(groupId, childId).then(
      (list) => {
        if (this.tree !== tree) return;
        this.fills.set(childId, cleanPanes(list));
        this.shown = undefined;
        this.onChange();
      },
      () => undefined,
    );
  }

  /** The same object until the tree or an answer changes it. */
  view(): WorkspaceTree | null {
    if (this.shown === undefined) this.shown = withFilledPanes(this.tree, this.fills);
    return this.shown;
  }
}
