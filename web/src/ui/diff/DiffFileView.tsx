// One file's changes, highlighted, with rows the user can select and comment
// on; a comment goes to the composer of the agent in focus.
import { Fragment, useEffect, useMemo, useState, type CSSProperties, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { codeQuote, type CodeSource } from "../../chat/codeComments";
import { appendQuote } from "../../chat/quoteFeed";
import { highlightLines, type Token } from "../../chat/highlight";
import { languageOfPath } from "../../diff/codeLanguage";
import type { FilePatch, Row } from "../../diff/gitPatch";

// rows beyond this are counted, not drawn: a lock file should not freeze the page
export const MAX_SHOWN_ROWS = 3_000;

type Side = "old" | "new";

/** Each side's lines as one text, so the highlighter keeps its state across rows. */
function sideText(file: FilePatch, side: Side): { text: string; index: Map<Row, number> } {
  const lines: string[] = [];
  const index = new Map<Row, number>();
  for (const h of file.hunks)
    for (const r of h.rows) {
      if (side === "new" ? r.kind === "del" : r.kind === "add") continue;
      index.set(r, lines.length);
      lines.push(r.text);
    }
  return { text: lines.join("\n"), index };
}

function useRowTokens(file: FilePatch): Map<Row, Token[]> | null {
  const [tokens, setTokens] = useState<Map<Row, Token[]> | null>(null);
  useEffect(() => {
    let live = true;
    setTokens(null);
    const lang = languageOfPath(file.path);
    if (!lang) return;
    const sides = (["new", "old"] as const).map((s) => sideText(file, s));
    void Promise.all(sides.map((s) => highlightLines(s.text, lang))).then(([newer, older]) => {
      if (!live || !newer || !older) return;
      const out = new Map<Row, Token[]>();
      for (const [row, i] of sides[1]!.index) if (older[i]) out.set(row, older[i]!);
      for (const [row, i] of sides[0]!.index) if (newer[i]) out.set(row, newer[i]!);
      setTokens(out);
    });
    return () => {
      live = false;
    };
  }, [file]);
  return tokens;
}

const MARK = { add: "+", del: "−", ctx: " " } as const;

function Code({ row, tokens }: { row: Row; tokens?: Token[] }) {
  if (!tokens) return <>{row.text}</>;
  return (
    <>
      {tokens.map((t, i) => (
        <span key={i} style={{ "--tok-light": t.light, "--tok-dark": t.dark } as CSSProperties}>
          {t.content}
        </span>
      ))}
    </>
  );
}

export interface Selection {
  from: number;
  to: number;
}

/** Rows between two picks, in order, whichever was picked first. */
export function selectedRows(rows: readonly Row[], sel: Selection | null): Row[] {
  if (!sel) return [];
  const a = Math.min(sel.from, sel.to);
  const b = Math.max(sel.from, sel.to);
  return rows.slice(a, b + 1);
}

export function DiffFileView(props: {
  file: FilePatch;
  from: CodeSource;
  diffUrl?: string;
  /** The conversation a comment goes to; null when no agent is in focus. */
  conversation: string | null;
}) {
  const { t } = useTranslation();
  const { file } = props;
  const tokens = useRowTokens(file);
  const all = useMemo(() => file.hunks.flatMap((h) => h.rows), [file]);
  const [sel, setSel] = useState<Selection | null>(null);
  const [comment, setComment] = useState("");
  const [added, setAdded] = useState(false);
  const picked = selectedRows(all, sel);
  const last = sel ? Math.max(sel.from, sel.to) : -1;

  useEffect(() => {
    setSel(null);
    setComment("");
  }, [file]);

  const pick = (i: number, extend: boolean) => {
    setAdded(false);
    setSel((s) => (extend && s ? { from: s.from, to: i } : s && s.from === i && s.to === i ? null : { from: i, to: i }));
  };

  const save = () => {
    if (!props.conversation || picked.length === 0) return;
    appendQuote(props.conversation, codeQuote(file, picked, props.from, comment.trim(), props.diffUrl));
    setSel(null);
    setComment("");
    setAdded(true);
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
      e.preventDefault();
      save();
    } else if (e.key === "Escape") {
      e.stopPropagation();
      setSel(null);
    }
  };

  if (file.binary) return <p className="diff-note">{t("diff.binary")}</p>;
  if (all.length === 0) return <p className="diff-note">{file.status === "renamed" ? t("diff.renamedOnly") : t("diff.noLines")}</p>;

  let shown = 0;
  return (
    <div className="diff-file-body">
      {added && (
        <p className="diff-added" role="status">
          {t("diff.commentAdded")}
        </p>
      )}
      <table className="diff-table" role="grid" aria-label={file.path}>
        <tbody>
          {file.hunks.map((h, hi) => {
            if (shown >= MAX_SHOWN_ROWS) return null;
            return (
              <Fragment key={hi}>
                <tr className="diff-hunk">
                  <td colSpan={3}>{h.header}</td>
                </tr>
                {h.rows.map((r) => {
                  if (shown >= MAX_SHOWN_ROWS) return null;
                  const i = shown++;
                  const on = sel !== null && i >= Math.min(sel.from, sel.to) && i <= last;
                  return (
                    <Fragment key={i}>
                      <tr className={`diff-row diff-${r.kind}${on ? " is-picked" : ""}`} data-old={r.old} data-new={r.new} aria-selected={on}>
                        <td className="diff-num">
                          <button
                            type="button"
                            className="diff-pick"
                            aria-label={t("diff.pickLine", { line: r.kind === "del" ? r.old : r.new })}
                            onClick={(e) => pick(i, e.shiftKey)}
                          >
                            {r.kind === "del" ? r.old : r.new}
                          </button>
                        </td>
                        <td className="diff-mark" aria-hidden="true">
                          {MARK[r.kind]}
                        </td>
                        <td className="diff-code" onClick={(e) => e.shiftKey && pick(i, true)}>
                          <Code row={r} tokens={tokens?.get(r)} />
                        </td>
                      </tr>
                      {i === last && (
                        <tr className="diff-comment-row">
                          <td colSpan={3}>
                            <div className="diff-comment">
                              <span className="diff-comment-what">{t("diff.commentOn", { n: picked.length })}</span>
                              {props.conversation ? (
                                <>
                                  <textarea
                                    className="input diff-comment-input"
                                    rows={2}
                                    autoFocus
                                    value={comment}
                                    placeholder={t("diff.commentPlaceholder")}
                                    aria-label={t("diff.commentPlaceholder")}
                                    onChange={(e) => setComment(e.target.value)}
                                    onKeyDown={onKey}
                                  />
                                  <div className="diff-comment-actions">
                                    <button type="button" className="btn btn-sm" onClick={() => setSel(null)}>
                                      {t("common.cancel")}
                                    </button>
                                    <button type="button" className="btn btn-primary btn-sm" onClick={save}>
                                      {t("diff.addComment")}
                                    </button>
                                  </div>
                                </>
                              ) : (
                                <span className="diff-note">{t("diff.noAgent")}</span>
                              )}
                            </div>
                          </td>
                        </tr>
                      )}
                    </Fragment>
                  );
                })}
              </Fragment>
            );
          })}
        </tbody>
      </table>
      {all.length > MAX_SHOWN_ROWS && <p className="diff-note">{t("diff.moreRows", { n: all.length - MAX_SHOWN_ROWS })}</p>}
    </div>
  );
}
