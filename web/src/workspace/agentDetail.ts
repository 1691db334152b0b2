// What an agent row can say about its agent beyond the status: the model
// and how much of the context window is left (or used), when the host's
// event stream has told the page.
import type { AgentStatusRecord } from "../tree/agentStatus";

export interface AgentDetail {
  model: string;
  /** Percent left, or used when the user asked for that; null when unknown. */
  context: { pct: number; used: boolean } | null;
}

export function agentDetail(rec: AgentStatusRecord | undefined, contextUsed: boolean): AgentDetail | null {
  if (!rec) return null;
  const model = typeof rec.modelName === "string" ? rec.modelName.trim() : "";
  const left = typeof rec.contextRemaining === "number" && Number.isFinite(rec.contextRemaining) ? Math.round(Math.min(100, Math.max(0, rec.contextRemaining))) : null;
  if (!model && left === null) return null;
  return { model, context: left === null ? null : contextUsed ? { pct: 100 - left, used: true } : { pct: left, used: false } };
}
