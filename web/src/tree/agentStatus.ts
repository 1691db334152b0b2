// Agent status updates from the event stream: an update names only what
// changed, so the last known details of the same agent are kept.

export interface AgentStatusRecord {
  source: string;
  session: string;
  status: string;
  title?: string;
  modelName?: string;
  contextRemaining?: number;
  cwd?: string;
  commands?: unknown[];
  ephemeral?: { lines?: string[] };
  pendingPrompt?: unknown;
  planMenu?: unknown;
  pendingApproval?: { actionId?: string; [k: string]: unknown };
  [k: string]: unknown;
}

const KEPT = ["title", "modelName", "contextRemaining", "cwd", "commands"] as const;

export function isAgentStatus(v: unknown): v is AgentStatusRecord {
  const r = v as AgentStatusRecord;
  return typeof v === "object" && v !== null && typeof r.source === "string" && typeof r.session === "string" && typeof r.status === "string";
}

export const agentKey = (source: string, session: string) => `${source}\u0000${session}`;

export function mergeAgentStatus(prev: AgentStatusRecord | undefined, next: AgentStatusRecord): AgentStatusRecord {
  if (!prev) return next;
  const out: AgentStatusRecord = { ...next };
  for (const k of KEPT) if (out[k] === undefined && prev[k] !== undefined) (out as Record<string, unknown>)[k] = prev[k];
  if (next.status === "working" && next.ephemeral === undefined && prev.ephemeral !== undefined) out.ephemeral = prev.ephemeral;
  return out;
}
