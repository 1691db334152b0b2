// Rate-limit usage: records merged across hosts, ordered, and the pace of
// each window against the time it has run.
import { isRecord } from "../storage/storage";

export const USAGE_AGENTS = [
  "claude-code", "codex", "opencode", "gemini", "antigravity", "kimi", "qwen", "cursor", "grok", "pi", "omp", "hermes",
] as const;
export const USAGE_MAX_AGE_MS = 259_200_000;
export const WARN_AT = 80;

export interface UsageWindow {
  label: string;
  usedPercentage: number;
  resetsAt?: number;
}

export interface UsageRecord {
  accountId: string;
  accountLabel: string;
  agent: string;
  capturedAt: number;
  windows: UsageWindow[];
}

/** Epoch ms from seconds, ms or an ISO text. */
export function toMillis(v: unknown): number | undefined {
  if (typeof v === "number" && Number.isFinite(v)) return v < 1e12 ? v * 1000 : v;
  if (typeof v === "string" && v !== "") {
    const t = Date.parse(v);
    return Number.isNaN(t) ? undefined : t;
  }
  return undefined;
}

export function readUsage(v: unknown): UsageRecord[] {
  if (!Array.isArray(v)) return [];
  const out: UsageRecord[] = [];
  for (const r of v) {
    if (!isRecord(r) || typeof r.accountId !== "string" || typeof r.agent !== "string") continue;
    const capturedAt = toMillis(r.capturedAt);
    if (capturedAt === undefined) continue;
    const windows = (Array.isArray(r.windows) ? r.windows : [])
      .filter((w): w is Record<string, unknown> => isRecord(w) && typeof w.label === "string" && typeof w.usedPercentage === "number")
      .map((w) => ({ label: w.label as string, usedPercentage: w.usedPercentage as number, resetsAt: toMillis(w.resetsAt) }));
    out.push({ accountId: r.accountId, accountLabel: typeof r.accountLabel === "string" ? r.accountLabel : r.accountId, agent: r.agent, capturedAt, windows });
  }
  return out;
}

const agentRank = (a: string) => {
  const i = (USAGE_AGENTS as readonly string[]).indexOf(a);
  return i < 0 ? USAGE_AGENTS.length : i;
};

/** Newest record per account from every host, none older than 3 days, in display order. */
export function mergeUsage(perHost: readonly (readonly UsageRecord[])[], now: number): UsageRecord[] {
  const newest = new Map<string, UsageRecord>();
  for (const list of perHost)
    for (const r of list) {
      if (now - r.capturedAt > USAGE_MAX_AGE_MS) continue;
      const k = JSON.stringify([r.agent, r.accountId]);
      const have = newest.get(k);
      if (!have || r.capturedAt > have.capturedAt) newest.set(k, r);
    }
  return [...newest.values()].sort(
    (a, b) =>
      agentRank(a.agent) - agentRank(b.agent) ||
      a.accountLabel.localeCompare(b.accountLabel) ||
      (a.accountId < b.accountId ? -1 : a.accountId > b.accountId ? 1 : 0),
  );
}

const peak = (r: UsageRecord) => Math.max(-Infinity, ...r.windows.map((w) => w.usedPercentage));

/** The two accounts nearest their limits, for the header. */
export function headerAccounts(ordered: readonly UsageRecord[]): UsageRecord[] {
  return ordered
    .map((r, i) => ({ r, i }))
    .filter(({ r }) => r.windows.length > 0)
    .sort((a, b) => peak(b.r) - peak(a.r) || agentRank(a.r.agent) - agentRank(b.r.agent) || a.i - b.i)
    .slice(0, 2)
    .map(({ r }) => r);
}

/** A window's length in ms from labels like "5h", "7d" or "1d12h". */
export function windowLength(label: string): number {
  let ms = 0;
  for (const m of label.matchAll(/(\d+(?:\.\d+)?)\s*([dhm])/gi)) {
    const n = Number(m[1]);
    const unit = m[2]!.toLowerCase();
    ms += n * (unit === "d" ? 86_400_000 : unit === "h" ? 3_600_000 : 60_000);
  }
  return ms;
}

export type Pace = "over" | "under" | "on";

export function paceOf(w: UsageWindow, now: number): Pace | null {
  const length = windowLength(w.label);
  if (!length || w.resetsAt === undefined) return null;
  const elapsed = Math.min(length, Math.max(0, length - (w.resetsAt - now)));
  const expected = (elapsed / length) * 100;
  const pace: Pace = w.usedPercentage > expected + 5 ? "over" : w.usedPercentage < expected - 5 ? "under" : "on";
  if (pace === "over" && elapsed / length < 0.05) return null;
  return pace;
}

export const isWarning = (usedPercentage: number) => usedPercentage >= WARN_AT;
