// Which host tab each history entry belongs to, so that back and forward
// can stay inside the active tab. Kept in sessionStorage: it describes this
// browser tab's own session history and must not outlive it.
import { KEYS, isRecord, readSessionText, writeSessionText } from "../storage/storage";

/** History position → the key of the tab, host and mux of that entry. */
export type NavEntries = Map<number, string>;

/** The key of an entry: the tab's id with the host and mux it showed. */
export function navKey(tabId: string, host: string, mux: string): string {
  return JSON.stringify([tabId, host, mux]);
}

export function parseNavKey(key: string): { tabId: string; host: string; mux: string } | null {
  try {
    const v: unknown = JSON.parse(key);
    if (Array.isArray(v) && v.length === 3 && v.every((x) => typeof x === "string")) {
      return { tabId: v[0] as string, host: v[1] as string, mux: v[2] as string };
    }
  } catch {
    // not one of ours
  }
  return null;
}

export function parseNavEntries(raw: string | null): NavEntries {
  const out: NavEntries = new Map();
  let v: unknown;
  try {
    v = raw === null ? null : JSON.parse(raw);
  } catch {
    return out;
  }
  if (!isRecord(v)) return out;
  for (const [pos, key] of Object.entries(v)) {
    if (/^(0|[1-9][0-9]{0,8})$/.test(pos) && typeof key === "string") out.set(Number(pos), key);
  }
  return out;
}

export function serializeNavEntries(entries: NavEntries): string {
  const o: Record<string, string> = {};
  for (const [pos, key] of [...entries].sort((a, b) => a[0] - b[0])) o[String(pos)] = key;
  return JSON.stringify(o);
}

/**
 * Records the entry at a position. A new entry (push, or a fresh document)
 * ends the session history there, so every later position is forgotten. A
 * null key marks a position that belongs to no tab (the connect page).
 */
export function recordEntry(entries: NavEntries, pos: number, key: string | null, endsHistory: boolean): NavEntries {
  const out: NavEntries = new Map();
  for (const [p, k] of entries) if (!(endsHistory && p > pos) && p !== pos) out.set(p, k);
  if (key !== null) out.set(pos, key);
  return out;
}

/** The nearest position from `from` in a direction whose entry has `key`. */
export function stepTarget(entries: NavEntries, from: number, direction: -1 | 1, key: string): number | null {
  let best: number | null = null;
  for (const [p, k] of entries) {
    if (k !== key || (p - from) * direction <= 0) continue;
    if (best === null || Math.abs(p - from) < Math.abs(best - from)) best = p;
  }
  return best;
}

// --- the stored copy -----------------------------------------------------

export function loadNavEntries(): NavEntries {
  return parseNavEntries(readSessionText(KEYS.navEntries));
}

/** A failed write leaves back and forward simply following the browser. */
export function saveNavEntries(entries: NavEntries): void {
  writeSessionText(KEYS.navEntries, serializeNavEntries(entries));
}
