// Which desktop update to offer, from the release feed and the shell's
// version, system and architecture.

export interface Release {
  version: string;
  notes: string;
  date?: string;
  localized?: Record<string, string>;
}
export interface Manifest {
  latest: string;
  releases: Release[];
}
export type UpdateKind = "none" | "restart" | "download";
export interface UpdateState {
  isDesktop: boolean;
  current: string;
  latest: string;
  updateAvailable: boolean;
  updateKind: UpdateKind;
  releases: Release[];
}

/** Releases from here on continue as the successor product. */
export const SUCCESSOR_FROM = "0.5.0";

/** A feed text as a manifest; null when malformed. Releases without version or notes are skipped. */
export function parseManifest(v: unknown): Manifest | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.latest !== "string" || !Array.isArray(o.releases)) return null;
  const releases: Release[] = [];
  for (const r of o.releases as unknown[]) {
    if (!r || typeof r !== "object") continue;
    const x = r as Record<string, unknown>;
    if (typeof x.version !== "string" || typeof x.notes !== "string") continue;
    const rel: Release = { version: x.version, notes: x.notes };
    if (typeof x.date === "string") rel.date = x.date;
    if (x.localized && typeof x.localized === "object" && !Array.isArray(x.localized)) {
      rel.localized = Object.fromEntries(Object.entries(x.localized).filter(([, t]) => typeof t === "string")) as Record<string, string>;
    }
    releases.push(rel);
  }
  return { latest: o.latest, releases };
}

function parts(v: string): number[] | null {
  const p = v.replace(/^v/, "").split(".");
  const out: number[] = [];
  for (let i = 0; i < 3; i++) {
    const s = p[i];
    if (s === undefined) out.push(0);
    else if (/^\d+$/.test(s)) out.push(Number(s));
    else return null;
  }
  return out;
}

/** -1, 0 or 1; null when either side is not a comparable version. */
function compare(a: string, b: string): number | null {
  const x = parts(a);
  const y = parts(b);
  if (!x || !y) return null;
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

/** a is older than b; "dev" is never older than anything. */
export function isOlder(a: string, b: string): boolean {
  if (a === "dev") return false;
  return compare(a, b) === -1;
}

function atLeast(a: string, b: string): boolean {
  const c = compare(a, b);
  return c !== null && c >= 0;
}

export interface Platform {
  os?: unknown;
  arch?: unknown;
}

export function desktopUpdate(current: string, manifest: Manifest | null, platform: Platform): UpdateState {
  const none: UpdateState = { isDesktop: true, current, latest: current, updateAvailable: false, updateKind: "none", releases: manifest?.releases ?? [] };
  if (!manifest) return none;
  const crossesToSuccessor = atLeast(manifest.latest, SUCCESSOR_FROM) && isOlder(current, SUCCESSOR_FROM);
  let latest = manifest.latest;
  let releases = manifest.releases;
  if (crossesToSuccessor && platform.os === "macos" && platform.arch === "x86_64") {
    // feeds list releases in any order: the newest one below the successor is the one to offer
    releases = releases.filter((r) => isOlder(r.version, SUCCESSOR_FROM));
    latest = releases.reduce<string | null>((best, r) => (best === null || isOlder(best, r.version) ? r.version : best), null) ?? current;
  }
  if (!isOlder(current, latest)) return { ...none, latest, releases };
  const download = crossesToSuccessor && (platform.os === "windows" || platform.os === "linux");
  return { isDesktop: true, current, latest, updateAvailable: true, updateKind: download ? "download" : "restart", releases };
}

/** Notes in the page's language: the exact code, else its first part, else the default notes. */
export function releaseNotes(r: Release, language: string): string {
  const l = r.localized ?? {};
  if (typeof l[language] === "string") return l[language];
  const base = language.split("-")[0];
  if (typeof l[base] === "string") return l[base];
  return r.notes;
}

export interface NotesDecision {
  /** The version to store as seen now, when it differs from the stored one. */
  store: string | null;
  /** Releases to show in the "updated" dialog; null shows nothing. */
  show: Release[] | null;
}

/** Whether to show the notes of the versions the desktop was updated over. */
export function notesAfterUpdate(seen: string | null, current: string, releases: Release[]): NotesDecision {
  if (seen === null || current === "dev" || !isOlder(seen, current)) {
    return { store: seen === current ? null : current, show: null };
  }
  const newer = releases.filter((r) => isOlder(seen, r.version));
  return { store: null, show: newer.length > 0 ? newer : releases };
}
