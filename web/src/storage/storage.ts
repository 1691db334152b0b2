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

const overrides: Record<"local" | "session", KeyValueStore | null> = { local: null, session: null };

/** Tests swap the backing store; production uses window.localStorage. */
export function useStore(store: KeyValueStore | null): void {
  overrides.local = store;
}

/** The same for sessionStorage. */
export function useSessionStore(store: KeyValueStore | null): void {
  overrides.session = store;
}

function backing(kind: "local" | "session"): KeyValueStore | null {
  if (overrides[kind]) return overrides[kind];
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

function readFlag(key: string, dflt: boolean): boolean {
  const v = readText(key);
  if (v === "1") return true;
  if (v === "0") return false;
  return dflt;
}

function writeFlag(key: string, on: boolean): void {
  writeText(key, on ? "1" : "0");
}

// --- machines -------------------------------------------------------------

export function getActiveHost(): string {
  return readText(KEYS.activeHost) ?? "";
}

export function setActiveHost(target: string): void {
  writeText(KEYS.activeHost, target === "" ? null : target);
}

export function activeMuxKey(target: string): string {
  return target === "" ? KEYS.activeMux : `${KEYS.activeMux}:${target}`;
}

export function getActiveMux(target: string): string {
  return readText(activeMuxKey(target)) ?? "";
}

export function setActiveMux(target: string, mux: string): void {
  writeText(activeMuxKey(target), mux === "" ? null : mux);
}

export const MAX_RECENT_HOSTS = 8;

export function getRecentHosts(): string[] {
  const v = readJSON(KEYS.recentHosts);
  if (!Array.isArray(v)) return [];
  const out: string[] = [];
  for (const t of v) {
    if (typeof t === "string" && t !== "" && !out.includes(t)) out.push(t);
    if (out.length === MAX_RECENT_HOSTS) break;
  }
  return out;
}

function saveRecentHosts(list: string[]): void {
  writeJSON(KEYS.recentHosts, list.slice(0, MAX_RECENT_HOSTS));
}

/** Moves (or adds) a remote target to the front. */
export function pushRecentHost(target: string): void {
  if (target === "") return;
  saveRecentHosts([target, ...getRecentHosts().filter((t) => t !== target)]);
}

export function removeRecentHost(target: string): void {
  saveRecentHosts(getRecentHosts().filter((t) => t !== target));
  setHostName(target, "");
}

/** Replaces a target in place; its nickname moves with it. */
export function replaceRecentHost(oldTarget: string, newTarget: string): void {
  if (oldTarget === newTarget) return;
  const name = getHostNames()[oldTarget];
  const list = getRecentHosts()
    .map((t) => (t === oldTarget ? newTarget : t))
    .filter((t, i, all) => all.indexOf(t) === i);
  if (!list.includes(newTarget)) list.unshift(newTarget);
  saveRecentHosts(list);
  setHostName(oldTarget, "");
  if (name) setHostName(newTarget, name);
}

export const MAX_HOST_NAME = 64;

export function getHostNames(): Record<string, string> {
  const v = readJSON(KEYS.hostNames);
  const out: Record<string, string> = {};
  if (!isRecord(v)) return out;
  for (const [k, name] of Object.entries(v)) if (typeof name === "string" && name.trim() !== "") out[k] = name;
  return out;
}

export function setHostName(target: string, name: string): void {
  const names = getHostNames();
  const clean = [...name.trim()].slice(0, MAX_HOST_NAME).join("").trim();
  if (clean === "") {
    if (!(target in names)) return;
    delete names[target];
  } else names[target] = clean;
  writeJSON(KEYS.hostNames, names);
}

export function getLocalHostname(): string {
  return readText(KEYS.localHostname) ?? "";
}

export function setLocalHostname(hostname: string): void {
  const first = hostname.split(".")[0]?.trim() ?? "";
  if (first !== "") writeText(KEYS.localHostname, first);
}

export function getLastSessionPath(): string {
  return readText(KEYS.lastSessionPath) ?? "";
}

export function setLastSessionPath(path: string): void {
  if (getLastSessionPath() !== path) writeText(KEYS.lastSessionPath, path);
}

// --- preferences ----------------------------------------------------------

export type CursorStyle = "block" | "bar" | "underline";

export interface TerminalPrefs {
  uiFont: string;
  terminalFont: string;
  appFontSize: number;
  fontSize: number;
  cursorStyle: CursorStyle;
  renderer: "webgl" | "dom";
  cursorBlink: boolean;
  hideHerdrSidebar: boolean;
  herdrPaneStreams: boolean;
  tmuxPaneStreams: boolean;
  macOptionIsMeta: boolean;
}

export const FONT_SIZE_MIN = 8;
export const FONT_SIZE_MAX = 24;
export const FONT_SIZE_DEFAULT = 13;

function desktopRenderer(): "webgl" | "dom" {
  const g = (globalThis as { __ZORVI_DESKTOP__?: { terminalRenderer?: unknown } }).__ZORVI_DESKTOP__;
  return g?.terminalRenderer === "dom" ? "dom" : "webgl";
}

export function normalizeTerminalPrefs(v: unknown, defaultRenderer: "webgl" | "dom" = desktopRenderer()): TerminalPrefs {
  const r = isRecord(v) ? v : {};
  const str = (x: unknown) => (typeof x === "string" ? x : "");
  const bool = (x: unknown, d: boolean) => (typeof x === "boolean" ? x : d);
  const size = (x: unknown) =>
    typeof x === "number" ? clampNumber(x, FONT_SIZE_MIN, FONT_SIZE_MAX, FONT_SIZE_DEFAULT, true) : null;
  const fontSize = size(r.fontSize) ?? FONT_SIZE_DEFAULT;
  const cursor = r.cursorStyle;
  return {
    uiFont: str(r.uiFont),
    terminalFont: str(r.terminalFont),
    fontSize,
    appFontSize: size(r.appFontSize) ?? fontSize,
    cursorStyle: cursor === "bar" || cursor === "underline" || cursor === "block" ? cursor : "block",
    renderer: r.renderer === "webgl" || r.renderer === "dom" ? r.renderer : defaultRenderer,
    cursorBlink: bool(r.cursorBlink, true),
    hideHerdrSidebar: bool(r.hideHerdrSidebar, false),
    herdrPaneStreams: bool(r.herdrPaneStreams, false),
    tmuxPaneStreams: bool(r.tmuxPaneStreams, false),
    macOptionIsMeta: bool(r.macOptionIsMeta, false),
  };
}

export function getTerminalPrefs(): TerminalPrefs {
  return normalizeTerminalPrefs(readJSON(KEYS.terminalPrefs));
}

export function setTerminalPrefs(p: TerminalPrefs): void {
  writeJSON(KEYS.terminalPrefs, p);
}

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

export function getSoundEnabled(): boolean {
  const v = readJSON(KEYS.sound);
  return isRecord(v) && typeof v.enabled === "boolean" ? v.enabled : true;
}

export function setSoundEnabled(enabled: boolean): void {
  writeJSON(KEYS.sound, { enabled });
}

export function getLanguageChoice(): string {
  return readText(KEYS.language) ?? "";
}

export function setLanguageChoice(lang: string): void {
  writeText(KEYS.language, lang === "" ? null : lang);
}

export type GlassStyle = "sidebar" | "regular" | "clear";

export interface GlassSettings {
  enabled: boolean;
  style: GlassStyle;
  transparency: number;
}

export function getGlass(): GlassSettings {
  const style = readText(KEYS.glassStyle);
  return {
    enabled: readText(KEYS.windowGlass) === "on",
    style: style === "regular" || style === "clear" ? style : "sidebar",
    transparency: clampNumber(readText(KEYS.glassTransparency), 0, 50, 10, true),
  };
}

export function setGlass(g: GlassSettings): void {
  writeText(KEYS.windowGlass, g.enabled ? "on" : null);
  writeText(KEYS.glassStyle, g.style === "sidebar" ? null : g.style);
  const t = clampNumber(g.transparency, 0, 50, 10, true);
  writeText(KEYS.glassTransparency, t === 10 ? null : String(t));
}

export interface NagDismissal {
  version: string;
  min: string;
}

export function getNagDismissed(target: string): NagDismissal | null {
  const v = readJSON(KEYS.hookNagDismissed);
  const e = isRecord(v) ? v[target] : undefined;
  return isRecord(e) && typeof e.version === "string" && typeof e.min === "string"
    ? { version: e.version, min: e.min }
    : null;
}

export function setNagDismissed(target: string, d: NagDismissal): void {
  const v = readJSON(KEYS.hookNagDismissed);
  const all = isRecord(v) ? { ...v } : {};
  all[target] = d;
  writeJSON(KEYS.hookNagDismissed, all);
}
