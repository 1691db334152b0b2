// How the sidebar's preferences reorder and name the workspace tree.

import { normalizeStatus, type Child, type Group } from "../tree/tree";
import { type SidebarPrefs } from "./sidebarPrefs";

export interface ShownGroup {
  g: Group;
  children: readonly Child[];
}

const needsYou = (s: string) => s === "blocked" || s === "done";

/** Sorting keeps the daemon's order among equals. */
export function arrangeGroups(groups: ShownGroup[], prefs: Pick<SidebarPrefs, "sortWorkspaces" | "autoSortAgents">, statusOf: (c: Child) => unknown): ShownGroup[] {
  let out = groups;
  if (prefs.autoSortAgents) {
    const order = (c: Child) => (typeof c.stateChangeOrder === "number" && Number.isFinite(c.stateChangeOrder) ? c.stateChangeOrder : -Infinity);
    out = out.map(({ g, children }) => ({ g, children: [...children].sort((a, b) => order(b) - order(a)) }));
  }
  if (prefs.sortWorkspaces) {
    const attention = (x: ShownGroup) => (x.children.some((c) => needsYou(normalizeStatus(statusOf(c)))) ? 0 : 1);
    out = [...out].sort((a, b) => attention(a) - attention(b));
  }
  return out;
}

/** The row's name: the multiplexer's own, or the agent's title. */
export function rowTitle(c: { id: string; label?: string; title?: string }, muxNames: boolean): string {
  return (muxNames ? c.label : c.title || c.label) || c.id;
}
