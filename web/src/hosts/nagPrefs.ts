// "Don't ask again" for the outdated host daemon notice, per host.
import { KEYS, isRecord, readJSON, writeJSON } from "../storage/storage";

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
