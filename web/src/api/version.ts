// Version check: the health probe of a host daemon.
import { baseFor, errorText, send } from "./client";
import { KEYS, readText, writeText } from "../storage/storage";

export const MIN_DAEMON = "0.3.1";
/** The page is built for this daemon; older ones get the update notice. */
export const RECOMMENDED_DAEMON = "0.4.21";
export const RAW_UPLOAD_DAEMON = "0.4.7";
export const DOCTOR_DAEMON = "0.4.4";

export const LOCAL_CHECK_MS = 6_000;
export const REMOTE_CHECK_MS = 15_000;

export type VersionState = "ok" | "outdated" | "unreachable";

export interface VersionResult {
  state: VersionState;
  /** The daemon's version text, when it gave one. */
  version?: string;
  hostname?: string;
  /** For unreachable hosts: the failure detail. */
  detail?: string;
}

/**
 * Whether version v is at least min, comparing its first three dot-separated
 * parts. "dev" is always new enough; a missing part counts 0; a part that is
 * not plain digits ("v0", "0-rc", "0+build") makes the version too old, so a
 * daemon that reports something unusual is asked to update rather than
 * trusted.
 */
export function versionAtLeast(v: string, min: string): boolean {
  if (v === "dev") return true;
  const want = min.split(".").map(Number);
  const parts = v.split(".").slice(0, 3);
  while (parts.length < 3) parts.push("0");
  if (!parts.every((p) => /^[0-9]+$/.test(p))) return false;
  for (let i = 0; i < 3; i++) {
    const a = Number(parts[i]);
    const b = want[i] ?? 0;
    if (a !== b) return a > b;
  }
  return true;
}

/** How a daemon version is shown: a "v" in front of a number, never twice. */
export function versionLabel(v: string): string {
  return /^[0-9]/.test(v) ? `v${v}` : v;
}

/** The text inside the outermost parentheses that end an error, else all. */
export function failureDetail(error: string): string {
  const e = error.trim();
  if (e.endsWith(")")) {
    const open = e.indexOf("(");
    if (open >= 0 && open < e.length - 1) return e.slice(open + 1, -1);
  }
  return e;
}

export function classifyAnswer(status: number, ok: boolean, body: unknown): VersionResult {
  if (status === 404) return { state: "outdated" };
  if (!ok) {
    const err = errorText(body);
    return { state: "unreachable", detail: err ? failureDetail(err) : `HTTP ${status}` };
  }
  const rec = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  const version = typeof rec.version === "string" ? rec.version : "";
  const hostname = typeof rec.hostname === "string" ? rec.hostname : undefined;
  if (version === "") return { state: "outdated", hostname };
  return { state: versionAtLeast(version, MIN_DAEMON) ? "ok" : "outdated", version, hostname };
}

export async function checkVersion(host: string, timeoutMs?: number): Promise<VersionResult> {
  const limit = timeoutMs ?? (host === "" ? LOCAL_CHECK_MS : REMOTE_CHECK_MS);
  let r: VersionResult;
  try {
    const a = await send(`${baseFor(host)}/v1/version`, { timeoutMs: limit });
    r = classifyAnswer(a.status, a.ok, a.body);
  } catch {
    r = { state: "unreachable", detail: "" };
  }
  if (host === "" && r.hostname) setLocalHostname(r.hostname);
  if (r.version) rememberVersion(host, r.version);
  return r;
}

/** Races a check against a hard limit (the connect page's pick). */
export function checkVersionWithin(host: string, limitMs: number): Promise<VersionResult> {
  return new Promise((resolve) => {
    const t = setTimeout(() => resolve({ state: "unreachable", detail: "" }), limitMs);
    void checkVersion(host).then((r) => {
      clearTimeout(t);
      resolve(r);
    });
  });
}

// Cached per host for uploads and feature gates.
const known = new Map<string, Promise<string | null>>();

function rememberVersion(host: string, version: string): void {
  known.set(host, Promise.resolve(version));
}

/** The daemon's version, asked once per host; null when unknown. */
export function daemonVersion(host: string): Promise<string | null> {
  let p = known.get(host);
  if (!p) {
    p = checkVersion(host).then((r) => r.version ?? null);
    known.set(host, p);
    // a failed look-up is asked again next time
    void p.then((v) => {
      if (v === null) known.delete(host);
    });
  }
  return p;
}

export function forgetVersions(): void {
  known.clear();
}

/** This machine's name, first label only, as its daemon's version answer gives it. */
export function getLocalHostname(): string {
  return readText(KEYS.localHostname) ?? "";
}

export function setLocalHostname(hostname: string): void {
  const first = hostname.split(".")[0]?.trim() ?? "";
  if (first !== "") writeText(KEYS.localHostname, first);
}
