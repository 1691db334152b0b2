// The chat view's items, reduced from a transcript's entries. Entries follow
// the claude family's shape: {type, message: {content: text | blocks}} with
// system entries for compaction, interruption and turn duration.
import type { Subagent, SubagentStatus, TranscriptEntry } from "./transcripts";
import { isRecord } from "../storage/storage";

export type ChatItem =
  | { kind: "user"; key: string; text: string; at?: number; images: ImageRef[] }
  | { kind: "agent"; key: string; text: string }
  | { kind: "thinking"; key: string; text: string }
  | { kind: "tool"; key: string; id: string; name: string; summary: string; result?: { text: string; error: boolean } }
  | { kind: "subagent"; key: string; id: string; agentId?: string; description: string; agentType: string; status: SubagentStatus }
  | { kind: "image"; key: string; image: ImageRef }
  | { kind: "mark"; key: string; mark: "compaction" | "interrupted" }
  | { kind: "duration"; key: string; ms: number };

export interface ImageRef {
  line: number;
  block: number;
}

const INTERRUPTED = /^\[Request interrupted by user[^\]]*\]$/;
const SUBAGENT_TOOLS = new Set(["Task", "Agent"]);
const MAX_TEXT = 200_000;

const text = (v: unknown) => (typeof v === "string" ? v.slice(0, MAX_TEXT) : "");

function blocksOf(content: unknown): Record<string, unknown>[] {
  if (typeof content === "string") return [{ type: "text", text: content }];
  return Array.isArray(content) ? content.filter(isRecord) : [];
}

function resultText(v: unknown): string {
  if (typeof v === "string") return text(v);
  return blocksOf(v)
    .map((b) => (b.type === "text" ? text(b.text) : b.type === "image" ? "[image]" : ""))
    .filter(Boolean)
    .join("\n");
}

/** A one-line view of a tool's input: its command, path or pattern, else its JSON. */
export function toolSummary(input: unknown): string {
  if (!isRecord(input)) return "";
  for (const k of ["command", "file_path", "path", "pattern", "url", "query", "description"]) if (typeof input[k] === "string") return (input[k] as string).slice(0, 500);
  const json = JSON.stringify(input);
  return json === "{}" ? "" : json.slice(0, 500);
}

/**
 * A subagent's state: what the daemon reports, unless it still says running
 * while the subagent's result is already in the transcript.
 */
export function subagentStatus(reported: SubagentStatus | undefined, result: { error: boolean } | undefined): SubagentStatus {
  if (reported && reported !== "running") return reported;
  if (result) return result.error ? "failed" : "completed";
  return "running";
}

function atOf(e: TranscriptEntry): number | undefined {
  const t = typeof e.timestamp === "string" ? Date.parse(e.timestamp) : typeof e.timestamp === "number" ? e.timestamp : NaN;
  return Number.isFinite(t) ? t : undefined;
}

export function chatItems(entries: readonly TranscriptEntry[], subagents: readonly Subagent[] = []): ChatItem[] {
  const items: ChatItem[] = [];
  const tools = new Map<string, Extract<ChatItem, { kind: "tool" }>>();
  const subItems = new Map<string, Extract<ChatItem, { kind: "subagent" }>>();
  const subs = new Map(subagents.map((s) => [s.toolUseId ?? s.agentId, s]));
  for (const e of entries) {
    const k = (i: number) => `${e.line}:${i}`;
    if (e.type === "system") {
      if (e.subtype === "compact_boundary") items.push({ kind: "mark", key: k(0), mark: "compaction" });
      else if (e.subtype === "interrupted") items.push({ kind: "mark", key: k(0), mark: "interrupted" });
      else if (e.subtype === "turn_duration" && typeof e.durationMs === "number" && e.durationMs >= 0) items.push({ kind: "duration", key: k(0), ms: e.durationMs });
      continue;
    }
    if (e.type !== "user" && e.type !== "assistant") continue;
    if (e.isCompactSummary === true) continue;
    const message = isRecord(e.message) ? e.message : {};
    const blocks = blocksOf(message.content);
    if (e.type === "user") {
      const texts: string[] = [];
      const images: ImageRef[] = [];
      blocks.forEach((b, i) => {
        if (b.type === "text" && INTERRUPTED.test(text(b.text).trim())) items.push({ kind: "mark", key: k(i), mark: "interrupted" });
        else if (b.type === "text") texts.push(text(b.text));
        else if (b.type === "image") images.push({ line: e.line, block: i });
        else if (b.type === "tool_result" && typeof b.tool_use_id === "string") {
          const tool = tools.get(b.tool_use_id);
          if (tool) tool.result = { text: resultText(b.content), error: b.is_error === true };
          const sub = subItems.get(b.tool_use_id);
          if (sub) sub.status = subagentStatus(subs.get(b.tool_use_id)?.status, { error: b.is_error === true });
        }
      });
      const joined = texts.join("\n\n").trim();
      if (joined || images.length) items.push({ kind: "user", key: k(0), text: joined, at: atOf(e), images });
      continue;
    }
    blocks.forEach((b, i) => {
      if (b.type === "text" && text(b.text).trim()) items.push({ kind: "agent", key: k(i), text: text(b.text) });
      else if (b.type === "thinking" && text(b.thinking).trim()) items.push({ kind: "thinking", key: k(i), text: text(b.thinking) });
      else if (b.type === "image") items.push({ kind: "image", key: k(i), image: { line: e.line, block: i } });
      else if (b.type === "tool_use" && typeof b.id === "string") {
        const name = text(b.name) || "tool";
        const input = isRecord(b.input) ? b.input : {};
        if (SUBAGENT_TOOLS.has(name)) {
          const s = subs.get(b.id);
          const sub = {
            kind: "subagent" as const, key: k(i), id: b.id, agentId: s?.agentId,
            description: s?.description ?? text(input.description),
            agentType: s?.agentType ?? text(input.subagent_type),
            status: subagentStatus(s?.status, undefined),
          };
          subItems.set(b.id, sub);
          items.push(sub);
          return;
        }
        const tool = { kind: "tool" as const, key: k(i), id: b.id, name, summary: toolSummary(input) };
        tools.set(b.id, tool);
        items.push(tool);
      }
    });
  }
  return items;
}

const madeItems = new WeakMap<readonly TranscriptEntry[], { subagents: readonly Subagent[]; items: ChatItem[] }>();

/**
 * chatItems, made once per list of entries: a chat shown again on the same
 * stream (switched back to) reuses its items. Streams replace their entries
 * list on every change, never edit it.
 */
export function chatItemsOf(entries: readonly TranscriptEntry[], subagents: readonly Subagent[] = []): ChatItem[] {
  const had = madeItems.get(entries);
  if (had && had.subagents === subagents) return had.items;
  const items = chatItems(entries, subagents);
  madeItems.set(entries, { subagents, items });
  return items;
}

/** "Worked for 1m 5s" style durations. */
export function formatDuration(ms: number): string {
  const s = Math.round(ms / 1000);
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ${s % 60}s`;
  return `${Math.floor(m / 60)}h ${m % 60}m`;
}
