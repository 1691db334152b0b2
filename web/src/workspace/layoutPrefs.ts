// Sizes and folds of the session page's panels.
import { KEYS, clampNumber, readFlag, readText, writeFlag, writeText } from "../storage/storage";

/** Sized panels and fractions: [key, min, max, default]. */
export const SIZES = {
  sidebarWidth: [KEYS.sidebarWidth, 200, 420, 260],
  railWidth: [KEYS.railWidth, 220, 480, 280],
  railDiffHistory: [KEYS.railDiffHistory, 90, Number.MAX_SAFE_INTEGER, 200],
  embedSplitFraction: [KEYS.embedSplitFraction, 0.2, 0.8, 0.5],
} as const;

export type SizeName = keyof typeof SIZES;

export function getSize(name: SizeName): number {
  const [key, min, max, dflt] = SIZES[name];
  return clampNumber(readText(key), min, max, dflt);
}

export function setSize(name: SizeName, value: number): void {
  const [key, min, max, dflt] = SIZES[name];
  writeText(key, String(clampNumber(value, min, max, dflt)));
}

export const getSidebarHidden = () => readFlag(KEYS.sidebarHidden, false);
export const setSidebarHidden = (on: boolean) => writeFlag(KEYS.sidebarHidden, on);
export const getRailCollapsed = () => readFlag(KEYS.railCollapsed, false);
export const setRailCollapsed = (on: boolean) => writeFlag(KEYS.railCollapsed, on);
export const getEmbedSplit = () => readFlag(KEYS.embedSplit, false);
export const setEmbedSplit = (on: boolean) => writeFlag(KEYS.embedSplit, on);
