// Browser storage: every read tolerates missing or malformed values and
// falls back to a default; every write ignores errors (quota, private mode).

export const KEYS = {
  activeHost: "zorvi.activeHost",
  activeMux: "zorvi.activeMux",
  recentHosts: "zorvi.recentHosts",
  hostNames: "zorvi.hostNames",
  localHostname: "zorvi.localHostname",
  hostTabs: "zorvi.hostTabs",
  lastSessionPath: "zorvi.desktop.lastSessionPath",
  seenVersion: "zorvi.desktop.seenVersion",
  launch: "zorvi.desktop.launch",
  windowGlass: "zorvi.windowGlass",
  glassStyle: "zorvi.glassStyle",
  glassTransparency: "zorvi.glassTransparency",
  theme: "zorvi.theme",
  themeCustom: "zorvi.theme.custom",
  themeResolved: "zorvi.theme.resolved",
  terminalPrefs: "zorvi.terminal.prefs",
  shortcuts: "zorvi.shortcuts",
  language: "zorvi.language",
  sound: "zorvi.sound",
  speech: "zorvi.speech",
  updateManifest: "zorvi.updateManifest",
  hookNagDismissed: "zorvi.hookNagDismissed",
  attention: "zorvi.attention.v1",
  attentionSeen: "zorvi.attention.seen.v1",
  attentionLastViewed: "zorvi.attention.lastViewed.v1",
  surfaceMemory: "zorvi.surface.memory",
  recentVisits: "zorvi.recent-visits",
  agentNames: "zorvi.agentNames",
  agentUsage: "zorvi.agentUsage",
  sidebarView: "zorvi.sidebar.view",
  sidebarPrefs: "zorvi.sidebar.prefs",
  sidebarPinned: "zorvi.sidebar.pinned",
  sidebarSpaceOrder: "zorvi.sidebar.spaceOrder",
  sidebarWidth: "zorvi.sidebar.width",
  sidebarHidden: "zorvi.sidebar.hidden",
  railCollapsed: "zorvi.rail.collapsed",
  railWidth: "zorvi.rail.width",
  railPins: "zorvi.rail.pins",
  railDiffHistory: "zorvi.rail.diff.history",
  embedSplit: "zorvi.embed.split",
  embedSplitFraction: "zorvi.embed.split.fraction",
  draftPrefix: "zorvi.draft.",
  sentPrefix: "zorvi.sent.",
  quotesPrefix: "zorvi.quotes.",
  navEntries: "zorvi.nav.entries",
} as const;

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** Every stored key, where the store can list them. */
  keys?(): string[];
}

// Looked up on every use, so a test can put its own store in the global's place.
function backing(kind: "local" | "session"): KeyValueStore | null {
  try {
    return (kind === "local" ? globalThis.localStorage : globalThis.sessionStorage) ?? null;
  } catch {
    return null;
  }
}

function read(kind: "local" | "session", key: string): string | null {
  try {
    return backing(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(kind: "local" | "session", key: string, value: string | null): void {
  try {
    const s = backing(kind);
    if (!s) return;
    if (value === null) s.removeItem(key);
    else s.setItem(key, value);
  } catch {
    // storage full or denied: the value simply is not kept
  }
}

export const readText = (key: string): string | null => read("local", key);
export const writeText = (key: string, value: string | null): void => write("local", key, value);
/** sessionStorage: what belongs to this browser tab's own session only. */
export const readSessionText = (key: string): string | null => read("session", key);
export const writeSessionText = (key: string, value: string | null): void => write("session", key, value);

export function storedKeys(): string[] {
  try {
    const s = backing("local");
    if (!s) return [];
    if (s.keys) return s.keys();
    const ls = s as unknown as Storage;
    if (typeof ls.length !== "number" || typeof ls.key !== "function") return [];
    const out: string[] = [];
    for (let i = 0; i < ls.length; i++) {
      const k = ls.key(i);
      if (k !== null) out.push(k);
    }
    return out;
  } catch {
    return [];
  }
}

export function readJSON(key: string): unknown {
  const raw = readText(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJSON(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeText(key, text);
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Number in [min, max] (rounded when asked); default for anything unusable. */
export function clampNumber(v: unknown, min: number, max: number, dflt: number, round = false): number {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  if (!Number.isFinite(n)) return dflt;
  const r = round ? Math.round(n) : n;
  return Math.min(max, Math.max(min, r));
}

export function readFlag(key: string, dflt: boolean): boolean {
  const v = readText(key);
  if (v === "1") return true;
  if (v === "0") return false;
  return dflt;
}

export function writeFlag(key: string, on: boolean): void {
  writeText(key, on ? "1" : "0");
}
