// The host daemon's integration, settings and update records as the sheet
// reads them: anything malformed is dropped rather than shown half-read.
import { isRecord } from "../storage/storage";

export interface Integration {
  target: string;
  status: string;
}

export type IntegrationState = "installed" | "outdated" | "missing" | "notFound" | "other";

export function parseIntegrations(v: unknown): Integration[] {
  if (!Array.isArray(v)) return [];
  return v.filter((x): x is Integration => isRecord(x) && typeof x.target === "string" && x.target !== "" && typeof x.status === "string");
}

export function integrationState(status: string): IntegrationState {
  if (status === "installed" || status === "outdated" || status === "missing") return status;
  if (status === "not_found") return "notFound";
  return "other";
}

export interface InstallResult {
  target: string;
  ok: boolean;
  error: string;
}

/** The failed results of an install or uninstall, with their daemon texts. */
export function failedResults(v: unknown): InstallResult[] {
  if (!Array.isArray(v)) return [];
  const out: InstallResult[] = [];
  for (const r of v) {
    if (!isRecord(r) || r.ok !== false) continue;
    const error = typeof r.error === "string" ? r.error : typeof r.message === "string" ? r.message : "";
    out.push({ target: typeof r.target === "string" ? r.target : "", ok: false, error });
  }
  return out;
}

export interface DaemonOption {
  name: string;
  summary: string;
  value: boolean;
  default: boolean;
  pending: boolean;
}

export type AutoUpdate = "ask" | "auto" | "off";
export const AUTO_UPDATE_MODES: AutoUpdate[] = ["ask", "auto", "off"];

export interface DaemonSettings {
  options: DaemonOption[];
  autoUpdate: AutoUpdate | null;
}

/** Options the page describes in its own words. */
export const KNOWN_OPTIONS = ["always-on-discovery", "usage-collection", "suppress-nested-agent-push", "suppress-push-while-unlocked", "git-background-fetch"];

export function parseSettings(v: unknown): DaemonSettings | null {
  if (!isRecord(v) || !Array.isArray(v.options)) return null;
  const options: DaemonOption[] = [];
  for (const o of v.options) {
    if (!isRecord(o) || typeof o.name !== "string" || o.name === "" || typeof o.value !== "boolean") continue;
    options.push({
      name: o.name,
      summary: typeof o.summary === "string" ? o.summary : "",
      value: o.value,
      default: typeof o.default === "boolean" ? o.default : o.value,
      pending: o.pending === true,
    });
  }
  const au = v.autoUpdate;
  return { options, autoUpdate: AUTO_UPDATE_MODES.includes(au as AutoUpdate) ? (au as AutoUpdate) : null };
}

export type UpdateRunState = "idle" | "checking" | "waiting" | "installing" | "restarting";
const RUN_STATES: UpdateRunState[] = ["idle", "checking", "waiting", "installing", "restarting"];

export interface DaemonUpdate {
  current: string;
  latest: string | null;
  available: boolean;
  mode: string;
  canApply: boolean;
  install: string;
  state: UpdateRunState;
  error: string;
}

export function parseUpdate(v: unknown): DaemonUpdate | null {
  if (!isRecord(v) || typeof v.current !== "string") return null;
  const latest = typeof v.latest === "string" && v.latest !== "" ? v.latest.replace(/^v/, "") : null;
  return {
    current: v.current,
    latest,
    available: v.available === true,
    mode: typeof v.mode === "string" ? v.mode : "",
    canApply: v.canApply === true,
    install: typeof v.install === "string" ? v.install : "",
    state: RUN_STATES.includes(v.state as UpdateRunState) ? (v.state as UpdateRunState) : "idle",
    error: typeof v.error === "string" ? v.error : "",
  };
}
