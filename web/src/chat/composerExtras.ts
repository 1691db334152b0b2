// The composer's helpers: slash-command suggestions, the model picker's
// choices, searching sent messages and reading pasted images.
import { isRecord } from "../storage/storage";
import { atPathPaste } from "../terminal/shellEscape";

export interface Suggestion {
  /** What the list shows and what is inserted ("/compact"). */
  label: string;
  detail: string;
}

export const MAX_SUGGESTIONS = 20;
const MAX_LABEL = 200;

const str = (v: unknown) => (typeof v === "string" ? v : "");

/** The command being typed: the first word while it starts with "/" and the caret is inside it. */
export function slashQuery(text: string, caret: number): string | null {
  if (!text.startsWith("/")) return null;
  const end = text.search(/\s/);
  const word = end < 0 ? text : text.slice(0, end);
  if (caret > word.length) return null;
  return word;
}

/** Daemon items or an agent's own commands, whichever shape they come in. */
export function toSuggestions(raw: readonly unknown[]): Suggestion[] {
  const out: Suggestion[] = [];
  for (const r of raw) {
    let label = "";
    let detail = "";
    if (typeof r === "string") label = r;
    else if (isRecord(r)) {
      label = str(r.insert) || str(r.label) || str(r.name) || str(r.command) || str(r.value);
      detail = str(r.detail) || str(r.description) || str(r.summary);
    }
    label = label.trim().replace(/\s+/g, " ").slice(0, MAX_LABEL);
    if (!label) continue;
    if (!label.startsWith("/")) label = `/${label}`;
    out.push({ label, detail: detail.replace(/\s+/g, " ").slice(0, 300) });
  }
  return out;
}

/** The daemon's suggestions first, then the agent's commands that match; no repeats. */
export function mergeSuggestions(daemon: readonly Suggestion[], agent: readonly Suggestion[], query: string): Suggestion[] {
  const q = query.toLowerCase();
  const seen = new Set<string>();
  const out: Suggestion[] = [];
  for (const s of [...daemon, ...agent.filter((a) => a.label.toLowerCase().startsWith(q))]) {
    const k = s.label.toLowerCase();
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(s);
    if (out.length === MAX_SUGGESTIONS) break;
  }
  return out;
}

/** The text with its first word replaced by the chosen command, ready for arguments. */
export function applySuggestion(text: string, s: Suggestion): string {
  const end = text.search(/\s/);
  const rest = end < 0 ? "" : text.slice(end).replace(/^\s+/, "");
  return `${s.label} ${rest}`;
}

export interface ModelChoice {
  id: string;
  label: string;
  /** Sent as a prompt to switch to this model. */
  command: string;
  current: boolean;
}

/** The model picker's choices from the session options; a choice without a command gets "/model <id>". */
export function modelChoices(options: unknown, currentName?: string): ModelChoice[] {
  const list = isRecord(options) && Array.isArray(options.models) ? options.models : [];
  const out: ModelChoice[] = [];
  for (const m of list) {
    const id = typeof m === "string" ? m : isRecord(m) ? str(m.id) || str(m.value) || str(m.name) : "";
    if (!id.trim() || /[\r\n]/.test(id)) continue;
    const r = isRecord(m) ? m : {};
    const label = (str(r.label) || str(r.name) || str(r.displayName) || id).slice(0, MAX_LABEL);
    const command = str(r.command).trim() && !/[\r\n]/.test(str(r.command)) ? str(r.command).trim() : `/model ${id.trim()}`;
    const current = r.current === true || r.active === true || (!!currentName && (currentName === id || currentName === label));
    out.push({ id: id.trim(), label, command, current });
  }
  return out;
}

/** Sent messages matching every word of the query, newest first. */
export function searchSent(sent: readonly string[], query: string, limit = 30): string[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const out: string[] = [];
  for (let i = sent.length - 1; i >= 0 && out.length < limit; i--) {
    const s = sent[i]!;
    const low = s.toLowerCase();
    if (words.every((w) => low.includes(w)) && !out.includes(s)) out.push(s);
  }
  return out;
}

export interface PastedImage {
  id: string;
  name: string;
  mimeType: string;
  /** base64 without a data: prefix */
  data: string;
  size: number;
}

export const MAX_IMAGES = 10;
export const MAX_IMAGE_BYTES = 20 * 1024 * 1024;

/** Images the agent's pane can take, as the paste route wants them. */
export const isPastableImage = (type: string) => /^image\/(png|jpeg|gif|webp)$/i.test(type);

/** The text with an uploaded file's path mentioned after it, as a pasted file is everywhere. */
export function withAttachment(text: string, path: string): string {
  return (text === "" || /\s$/.test(text) ? text : `${text} `) + atPathPaste(path);
}

/**
 * What a sent message does to the chat view: codex starts over on "/new" and
 * "/clear" (sent alone), and "/new" carries on in the terminal.
 */
export function afterSend(source: string, text: string, pastedBlocks: number): { clear: boolean; toTerminal: boolean } {
  const cmd = text.trim();
  const starts = source === "codex" && pastedBlocks === 0 && (cmd === "/new" || cmd === "/clear");
  return { clear: starts, toTerminal: starts && cmd === "/new" };
}
