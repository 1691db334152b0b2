// Code comments from the Diff tab and diff previews: the quote a selection of
// rows becomes, and handing it to the composer of the agent's conversation.
import type { FilePatch, Row } from "../diff/gitPatch";
import { codeQuoteText, newQuoteId, type CodeRef, type LineRef, type Quote } from "./quotes";

/** Where a selection was made: a diff section, or a file shown whole. */
export type CodeSource = { section: "staged" | "unstaged" } | { section: "commit"; ref: string } | { section: "file"; language?: string };

const lineOf = (r: Row): LineRef => (r.kind === "del" ? { line: r.old ?? 0, old: true } : { line: r.new ?? 0 });
const MARKER = { add: "+", del: "-", ctx: " " } as const;

export function codeQuote(file: Pick<FilePatch, "path">, rows: readonly Row[], from: CodeSource, comment: string, diffUrl?: string): Quote {
  const first = lineOf(rows[0]!);
  const last = lineOf(rows[rows.length - 1]!);
  const quote = codeQuoteText({
    path: file.path,
    first,
    last,
    rows: rows.map((r) => ({ marker: MARKER[r.kind], text: r.text })),
    diff: from.section === "file" ? undefined : { section: from.section, ref: from.section === "commit" ? from.ref : undefined },
    language: from.section === "file" ? from.language : undefined,
  });
  const code: CodeRef = { diffUrl, path: file.path, section: from.section, start: first.line, end: last.line };
  if (from.section === "commit") code.ref = from.ref;
  return { id: newQuoteId(), quote, comment, code };
}
