// Quotes and comments waiting in the composer, and the one text they become
// when the message is sent.
import { isRecord } from "../storage/storage";

export interface PreviewRef {
  embedUrl?: string;
  pageUrl: string;
  selector: string;
  offsetX?: number;
  offsetY?: number;
  source?: string;
  element?: string;
}

export interface CodeRef {
  diffUrl?: string;
  path: string;
  ref?: string;
  section: "file" | "commit" | "staged" | "unstaged";
  start: number;
  end: number;
}

export interface Quote {
  id: string;
  quote: string;
  comment: string;
  preview?: PreviewRef;
  code?: CodeRef;
  transcript?: true;
}

/** Entries without text id, quote and comment are dropped. */
export function readQuotes(v: unknown): Quote[] {
  if (!Array.isArray(v)) return [];
  return v.filter((q): q is Quote => isRecord(q) && typeof q.id === "string" && typeof q.quote === "string" && typeof q.comment === "string");
}

export function newQuoteId(): string {
  try {
    return crypto.randomUUID();
  } catch {
    return `${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
  }
}

const prefixLines = (s: string) =>
  s
    .split("\n")
    .map((l) => (l === "" ? ">" : `> ${l}`))
    .join("\n");

/** The text sent for the waiting quotes followed by what was typed. */
export function composeMessage(quotes: readonly Quote[], typed: string): string {
  const blocks = quotes.map((q, i) => {
    const n = i + 1;
    const head = q.preview ? `Preview comment ${n}\n` : q.code ? `Code comment ${n}\n` : "";
    const tail = q.comment !== "" ? `\n${q.comment}` : "";
    return head + prefixLines(q.quote) + tail;
  });
  if (typed !== "") blocks.push(typed);
  return blocks.join("\n\n");
}

export const TRANSCRIPT_QUOTE_MAX = 4_000;

export function transcriptQuote(selection: string): string {
  return selection
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .map((l) => l.replace(/[ \t]+$/, ""))
    .join("\n")
    .trim()
    .slice(0, TRANSCRIPT_QUOTE_MAX);
}

export { cleanSource, previewQuoteText } from "./previewQuote";

export interface LineRef {
  line: number;
  old?: boolean;
}

export interface CodeRow {
  marker: string;
  text: string;
}

export const MAX_QUOTED_ROWS = 60;

const lineText = (l: LineRef) => (l.old ? `old ${l.line}` : String(l.line));

export function lineRange(first: LineRef, last: LineRef): string {
  if (first.line === last.line && !!first.old === !!last.old) return lineText(first);
  const sep = !!first.old !== !!last.old ? " → " : "-";
  return lineText(first) + sep + lineText(last);
}

export function codeQuoteText(c: {
  path: string;
  first: LineRef;
  last: LineRef;
  rows: readonly CodeRow[];
  diff?: { section: "commit" | "staged" | "unstaged"; ref?: string };
  language?: string;
}): string {
  const out = [`File: ${c.path}:${lineRange(c.first, c.last)}`];
  const rows = c.rows.slice(0, MAX_QUOTED_ROWS);
  if (c.diff) {
    const what = c.diff.section === "commit" ? `commit ${(c.diff.ref ?? "").slice(0, 8)}` : `${c.diff.section} changes`;
    out.push(`Diff: ${what}`, "```diff", ...rows.map((r) => r.marker + r.text), "```");
  } else {
    const tag = c.language && c.language !== "text" && c.language !== "plaintext" ? c.language : "";
    out.push("```" + tag, ...rows.map((r) => r.text), "```");
  }
  const more = c.rows.length - rows.length;
  if (more > 0) out.push(`… ${more} more lines`);
  return out.join("\n");
}
