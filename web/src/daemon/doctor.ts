// The daemon's doctor report from the event stream, and its refresh socket.
import { wsBaseFor } from "../api/client";

export type DoctorStatus = "ok" | "info" | "off" | "warn" | "fail";
const STATUSES = new Set(["ok", "info", "off", "warn", "fail"]);

export interface DoctorFeature {
  id: string;
  name: string;
  about: string;
  status: DoctorStatus;
  detail: string;
  fixes?: number[];
  readyAgents?: unknown;
  notReadyAgents?: unknown;
}

export interface DoctorReport {
  version: string;
  hostname?: string;
  features: DoctorFeature[];
  checks: Array<{ group: string; subject: string; status: DoctorStatus; detail: string; fix?: unknown }>;
  fixes: Array<{ id: unknown; text: string; note?: string }>;
  update?: unknown;
}

const str = (v: unknown) => typeof v === "string";
const obj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The report when it has the expected shape, else null (ignored). */
export function parseDoctor(v: unknown): DoctorReport | null {
  if (!obj(v) || !str(v.version) || (v.hostname !== undefined && !str(v.hostname))) return null;
  const { features, checks, fixes } = v;
  if (!Array.isArray(features) || !Array.isArray(checks) || !Array.isArray(fixes)) return null;
  const featureOk = (f: unknown) =>
    obj(f) && str(f.id) && str(f.name) && str(f.about) && STATUSES.has(f.status as string) && str(f.detail) &&
    (f.fixes === undefined || (Array.isArray(f.fixes) && f.fixes.every((n) => typeof n === "number")));
  const checkOk = (c: unknown) => obj(c) && str(c.group) && str(c.subject) && STATUSES.has(c.status as string) && str(c.detail);
  const fixOk = (f: unknown) => obj(f) && f.id !== undefined && str(f.text) && (f.note === undefined || str(f.note));
  if (!features.every(featureOk) || !checks.every(checkOk) || !fixes.every(fixOk)) return null;
  return v as unknown as DoctorReport;
}

/** "fail" when a feature fails, "warn" when one warns, else "ok". */
export function overallState(r: DoctorReport): "ok" | "warn" | "fail" {
  if (r.features.some((f) => f.status === "fail")) return "fail";
  if (r.features.some((f) => f.status === "warn")) return "warn";
  return "ok";
}

export const DOCTOR_REFRESH_MS = 20_000;

export interface DoctorSocket {
  close(): void;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

/**
 * Asks the daemon for a fresh report on a socket of its own. A refresh that
 * ends without a doctor record (closed, timed out, malformed) gives null: that
 * daemon has no doctor. Only a socket that fails outright rejects.
 */
export function refreshDoctor(
  host: string,
  factory: (url: string) => DoctorSocket = (u) => new WebSocket(u) as unknown as DoctorSocket,
): Promise<DoctorReport | null> {
  return new Promise((resolve, reject) => {
    const s = factory(`${wsBaseFor(host)}/events?doctor=refresh`);
    let done = false;
    const finish = (fn: () => void) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      s.onclose = s.onerror = s.onmessage = null;
      try {
        s.close();
      } catch {
        // already closed
      }
      fn();
    };
    const timer = setTimeout(() => finish(() => resolve(null)), DOCTOR_REFRESH_MS);
    s.onmessage = (ev) => {
      if (typeof ev.data !== "string") return;
      let m: unknown;
      try {
        m = JSON.parse(ev.data);
      } catch {
        return;
      }
      if (obj(m) && "doctor" in m) finish(() => resolve(parseDoctor(m.doctor)));
    };
    s.onerror = () => finish(() => reject(new Error("doctor refresh failed")));
    s.onclose = () => finish(() => resolve(null));
  });
}
