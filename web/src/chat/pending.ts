// What an agent waits for, read from its status record: a question, a plan
// to approve or a tool action to approve; and the line it is working on.
import type { AgentStatusRecord } from "../tree/agentStatus";
import { isRecord } from "../storage/storage";

export interface PendingQuestion {
  id: string;
  header: string;
  question: string;
  multiSelect: boolean;
  options: string[];
}

export type Pending =
  | { kind: "question"; toolUseId: string; questions: PendingQuestion[] }
  | { kind: "plan"; toolUseId: string; title: string; plan: string; options: string[] }
  | { kind: "approval"; actionId: string; title: string; detail: string };

const str = (v: unknown) => (typeof v === "string" ? v : "");
const label = (o: unknown) => (typeof o === "string" ? o : isRecord(o) ? str(o.label) : "");

function questionsOf(v: unknown): PendingQuestion[] {
  if (!Array.isArray(v)) return [];
  return v.filter(isRecord).flatMap((q) => {
    const options = (Array.isArray(q.options) ? q.options : []).map(label).filter(Boolean);
    if (!str(q.question)) return [];
    return [{ id: str(q.id), header: str(q.header), question: str(q.question), multiSelect: q.multiSelect === true, options }];
  });
}

function planOf(v: unknown): Pending | null {
  if (!isRecord(v)) return null;
  const options = (Array.isArray(v.options) ? v.options : []).map(label).filter(Boolean);
  if (!str(v.plan) || options.length === 0) return null;
  return { kind: "plan", toolUseId: str(v.toolUseId), title: str(v.title), plan: str(v.plan), options };
}

export function pendingOf(a: AgentStatusRecord | undefined): Pending[] {
  if (!a) return [];
  const out: Pending[] = [];
  const p = a.pendingPrompt;
  if (isRecord(p)) {
    const questions = questionsOf(p.questions);
    if (questions.length) out.push({ kind: "question", toolUseId: str(p.toolUseId), questions });
    else {
      const plan = planOf(p);
      if (plan) out.push(plan);
    }
  }
  const menu = planOf(a.planMenu);
  if (menu && !out.some((x) => x.kind === "plan")) out.push(menu);
  const ap = a.pendingApproval;
  if (isRecord(ap) && str(ap.actionId))
    out.push({ kind: "approval", actionId: str(ap.actionId), title: str(ap.title) || str(ap.tool), detail: str(ap.command) || str(ap.description) || str(ap.detail) });
  return out;
}

export interface QuestionReply {
  questionId: string;
  optionIndexes: number[];
  text?: string;
}

/**
 * The answers to a question card and the same answers as a prompt, for
 * daemons too old for the answer route. A typed text (offered only where
 * `freeText`) replaces the options picked for its question.
 */
export function questionReplies(questions: PendingQuestion[], picked: number[][], texts: string[], freeText: boolean): { answers: QuestionReply[]; prompt: string; complete: boolean } {
  const replies = questions.map((q, i) => {
    const text = freeText ? (texts[i] ?? "").trim() : "";
    const chosen = picked[i] ?? [];
    return {
      answer: text ? { questionId: q.id, optionIndexes: [], text } : { questionId: q.id, optionIndexes: chosen },
      said: text || chosen.map((o) => q.options[o]).join(", "),
    };
  });
  return { answers: replies.map((r) => r.answer), prompt: replies.map((r) => r.said).join("\n"), complete: replies.every((r) => r.said !== "") };
}

/** The agent's latest working line, only while it works. */
export function workingLine(a: AgentStatusRecord | undefined): string | null {
  if (!a || a.status !== "working") return null;
  const lines = Array.isArray(a.ephemeral?.lines) ? a.ephemeral.lines.filter((l): l is string => typeof l === "string" && l.trim() !== "") : [];
  return lines.at(-1)?.trim() ?? "";
}
