import { SIZES } from "./layoutPrefs";
// How the session page shares its width between the sidebar, the center and
// the right panel. The center keeps room for its header and composer; the
// sidebar gives up width first, then the right panel folds away and opens
// over the center only when asked.

/** Width the center needs for its title, view switch and composer. */
export const CENTER_MIN = 440;
export const SIDEBAR_MIN = SIZES.sidebarWidth[1];
export const RAIL_MIN = SIZES.railWidth[1];

/**
 * docked: beside the center; folded: no room, hidden until asked; overlay:
 * no room but asked for, drawn over the center; collapsed: the user hid it.
 */
export type RailState = "docked" | "folded" | "overlay" | "collapsed";

export interface LayoutInput {
  /** Width of the whole page. */
  width: number;
  sidebarWidth: number;
  railWidth: number;
  sidebarHidden: boolean;
  railCollapsed: boolean;
  /** The user opened a folded rail over the center. */
  railOpened: boolean;
}

export interface PanelLayout {
  sidebarWidth: number;
  rail: RailState;
  railWidth: number;
}

export function panelLayout(p: LayoutInput): PanelLayout {
  const sidebarWidth = p.sidebarHidden ? 0 : Math.max(SIDEBAR_MIN, Math.min(p.sidebarWidth, p.width - CENTER_MIN));
  const room = p.width - sidebarWidth - CENTER_MIN;
  if (p.railCollapsed) return { sidebarWidth, rail: "collapsed", railWidth: p.railWidth };
  if (room >= RAIL_MIN) return { sidebarWidth, rail: "docked", railWidth: Math.min(p.railWidth, room) };
  // over the center it may take all but a strip that shows what lies below
  const railWidth = Math.max(RAIL_MIN, Math.min(p.railWidth, p.width - sidebarWidth - 48));
  return { sidebarWidth, rail: p.railOpened ? "overlay" : "folded", railWidth };
}

export function railShown(rail: RailState): boolean {
  return rail === "docked" || rail === "overlay";
}

/**
 * What the right panel's toggle changes. Folding for room is not the user's
 * choice, so opening a folded panel never touches the stored preference.
 */
export function toggleRail(rail: RailState): { collapsed: boolean; opened: boolean } {
  switch (rail) {
    case "docked":
      return { collapsed: true, opened: false };
    case "folded":
      return { collapsed: false, opened: true };
    case "overlay":
      return { collapsed: false, opened: false };
    case "collapsed":
      return { collapsed: false, opened: true };
  }
}
