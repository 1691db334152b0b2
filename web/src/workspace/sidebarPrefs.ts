// How the sidebar shows the tree, and which of its two modes is open.
import { useSyncExternalStore } from "react";
import { KEYS, isRecord, readJSON, readText, writeJSON, writeText } from "../storage/storage";
import { watched } from "../storage/watched";

export interface SidebarPrefs {
  contextUsed: boolean;
  flattenPanes: boolean;
  autoSortAgents: boolean;
  agentSubtitles: boolean;
  sortWorkspaces: boolean;
  muxNames: boolean;
}

export const SIDEBAR_PREFS_DEFAULT: SidebarPrefs = {
  contextUsed: false,
  flattenPanes: true,
  autoSortAgents: false,
  agentSubtitles: false,
  sortWorkspaces: false,
  muxNames: false,
};

export function normalizeSidebarPrefs(v: unknown): SidebarPrefs {
  const r = isRecord(v) ? v : {};
  const out = { ...SIDEBAR_PREFS_DEFAULT };
  for (const k of Object.keys(out) as (keyof SidebarPrefs)[]) if (typeof r[k] === "boolean") out[k] = r[k] as boolean;
  return out;
}

export function getSidebarPrefs(): SidebarPrefs {
  return normalizeSidebarPrefs(readJSON(KEYS.sidebarPrefs));
}

export function setSidebarPrefs(p: SidebarPrefs): void {
  writeJSON(KEYS.sidebarPrefs, p);
}

export type SidebarView = "workspaces" | "agents";

export function getSidebarView(): SidebarView {
  return readText(KEYS.sidebarView) === "agents" ? "agents" : "workspaces";
}

export function setSidebarView(v: SidebarView): void {
  writeText(KEYS.sidebarView, v);
}

const sidebar = watched(getSidebarPrefs);
export const notifySidebarPrefs = () => sidebar.notify();
export const useSidebarPrefs = (): SidebarPrefs => useSyncExternalStore(sidebar.subscribe, sidebar.get);
