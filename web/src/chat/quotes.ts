// Quotes and comments waiting in the composer, and the one text they become
// when the message is sent.
import { isRecord } from "../lib/storage";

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

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
// eslint-disable-next-line no-control-regex
const CONTROL_ALL = /[\u0000-\u001f\u007f-\u009f]/g;

/** A reported source location, or null when it cannot be trusted. */
export function cleanSource(raw: unknown): string | null {
  if (typeof raw !== "string" || raw === "" || raw.length > 1_000 || CONTROL.test(raw)) return null;
  const m = /^(.*?)((?::\d+){1,2})$/.exec(raw);
  let where = m ? m[1]! : raw;
  const pos = m ? m[2]! : "";
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(where)?.[1]?.toLowerCase();
  if (scheme === "data" || scheme === "javascript") return null;
  if (scheme === "http" || scheme === "https" || scheme === "file") {
    try {
      where = decodeURIComponent(new URL(where).pathname);
    } catch {
      return null;
    }
  }
  if (where.startsWith("/@fs/")) where = where.slice(4);
  const out = (where + pos).slice(0, 500);
  return out === "" ? null : out;
}

export function cleanComponent(raw: unknown): string | null {
  if (typeof raw !== "string") return null;
  const s = raw.replace(CONTROL_ALL, "").slice(0, 100);
  return s === "" ? null : s;
}

function pageWithoutQuery(url: string): string {
  try {
    const u = new URL(url);
    u.search = "";
    u.hash = "";
    return u.toString();
  } catch {
    return url.split(/[?#]/, 1)[0]!;
  }
}

export function previewQuoteText(p: { source?: unknown; element: string; component?: unknown; selector: string; pageUrl: string }): string {
  const lines: string[] = [];
  const source = cleanSource(p.source);
  if (source) lines.push(`Source: ${source}`);
  lines.push(`Element: ${p.element}`);
  const component = cleanComponent(p.component);
  if (component) lines.push(`Component: ${component}`);
  lines.push(`DOM selector: ${p.selector}`);
  lines.push(`Web preview: ${pageWithoutQuery(p.pageUrl)}`);
  return lines.join("\n");
}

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
