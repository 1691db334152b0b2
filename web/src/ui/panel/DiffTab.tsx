// The right panel's "diff" tab: the working folder's staged, unstaged and
// untracked changes, its history and the branch's pull request.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { conversationKey } from "../../chat/quoteFeed";
import { loadCommit, rememberDiffFocus, type CommitChanges, type DiffService, type PullRequest } from "../../diff/diffService";
import { branchRange, loadBranches, type Branches } from "../../diff/sourceFiles";
import { untrackedFile } from "../../diff/gitPatch";
import { clampNumber, KEYS, readText, writeText } from "../../storage/storage";
import { Spinner } from "../common";
import { FileList } from "../diff/FileList";
import { SourceBrowser } from "../diff/SourceBrowser";
import { useDiffData, useErrorText } from "../diff/useDiffData";
import { IconArrowRight, IconBranch, IconChevron, IconFolder, IconRefresh } from "../icons";
import type { PanelTabProps } from "./panelTab";
import "../../styles/diff.css";

export const HISTORY_MIN = 90;
const HISTORY_DEFAULT = 200;

type Shown = { kind: "changes" } | { kind: "files" } | { kind: "commit"; ref: string; title: string; commentRef?: string; branch?: string };

export function DiffTab({ host, mux, focus }: PanelTabProps) {
  const { t } = useTranslation();
  const cwd = focus.node?.pane?.cwd || focus.node?.child.cwd || "";
  const conversation = focus.source && focus.session ? conversationKey(host, mux, focus.source, focus.session) : null;
  useEffect(() => {
    if (cwd) rememberDiffFocus(host, { cwd, conversation });
  }, [host, cwd, conversation]);
  if (!cwd)
    return (
      <div className="rail-empty">
        <p className="rail-empty-title">{t("diff.noFolder")}</p>
      </div>
    );
  return <DiffBrowser key={`${host}\n${cwd}`} host={host} cwd={cwd} conversation={conversation} />;
}

function Section(props: { title: string; count: number; children: ReactNode; id: string }) {
  const [open, setOpen] = useState(true);
  return (
    <section className="diff-section" data-section={props.id}>
      <button type="button" className="diff-section-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <IconChevron size={12} className="diff-chevron" />
        <span>{props.title}</span>
        <span className="diff-section-count">{props.count}</span>
      </button>
      {open && props.children}
    </section>
  );
}

function safeLink(url: string): string | null {
  try {
    const u = new URL(url);
    return u.protocol === "https:" || u.protocol === "http:" ? u.toString() : null;
  } catch {
    return null;
  }
}

function PullRequestCard({ pr, onShow }: { pr: PullRequest; onShow: () => void }) {
  const { t } = useTranslation();
  const link = safeLink(pr.url);
  return (
    <div className="diff-pr" data-testid="pull-request">
      <div className="diff-pr-top">
        <span className={`badge diff-pr-state diff-pr-${pr.state}`}>{t(`diff.prState.${["open", "closed", "merged", "draft"].includes(pr.state) ? pr.state : "open"}`)}</span>
        <span className="diff-pr-number">#{pr.number}</span>
        {link ? (
          <a className="diff-pr-title" href={link} target="_blank" rel="noopener noreferrer">
            {pr.title}
          </a>
        ) : (
          <span className="diff-pr-title">{pr.title}</span>
        )}
      </div>
      <div className="diff-pr-meta">
        {pr.base && pr.head && (
          <span className="diff-pr-branches">
            {pr.base} ← {pr.head}
          </span>
        )}
        {pr.author && <span>{pr.author}</span>}
        {pr.base && pr.head && (
          <button type="button" className="link-btn" onClick={onShow}>
            {t("diff.prChanges")}
          </button>
        )}
      </div>
    </div>
  );
}

/** The branch name in the bar; it lists the branches, and picking another shows what that branch holds beyond the current one. */
function BranchPicker({ service, current, picked, onPick }: { service: DiffService; current: string; picked: string | null; onPick: (branch: string) => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [open, setOpen] = useState(false);
  const [list, setList] = useState<Branches | null>(null);
  const [error, setError] = useState("");
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    let live = true;
    setError("");
    loadBranches(service).then(
      (b) => live && setList(b),
      (e) => live && setError(errorText(e)),
    );
    const away = (e: PointerEvent) => !box.current?.contains(e.target as Node) && setOpen(false);
    document.addEventListener("pointerdown", away);
    return () => {
      live = false;
      document.removeEventListener("pointerdown", away);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, service]);
  const shown = picked ?? current;
  const label = picked ? t("diff.branchAgainst", { branch: picked, current: current || t("diff.detached") }) : shown || t("diff.detached");
  return (
    <div
      className="diff-branch-menu"
      ref={box}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) {
          e.stopPropagation();
          setOpen(false);
        }
      }}
    >
      <button type="button" className="diff-branch-btn" aria-haspopup="menu" aria-expanded={open} aria-label={`${t("diff.branches")}: ${label}`} onClick={() => setOpen(!open)}>
        <IconBranch size={13} />
        <span className="diff-branch">{label}</span>
        <IconChevron size={11} className="diff-chevron" />
      </button>
      {open && (
        <ul className="diff-branch-list" role="menu" aria-label={t("diff.branches")}>
          {error && <li className="diff-note diff-error">{error}</li>}
          {!list && !error && (
            <li className="diff-note">
              <Spinner size={11} />
            </li>
          )}
          {list?.branches.map((b) => (
            <li key={b} role="none">
              <button
                type="button"
                role="menuitemradio"
                aria-checked={b === shown}
                onClick={() => {
                  setOpen(false);
                  onPick(b);
                }}
              >
                {b}
                {b === list.current && <span className="diff-branch-current">{t("diff.currentBranch")}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function useHistoryHeight(): [number, (h: number) => void, () => void] {
  const [h, setH] = useState(() => clampNumber(readText(KEYS.railDiffHistory), HISTORY_MIN, 10_000, HISTORY_DEFAULT, true));
  return [h, setH, () => writeText(KEYS.railDiffHistory, String(Math.round(h)))];
}

function CommitView({ service, shown, conversation, generation, onBack }: { service: DiffService; shown: Extract<Shown, { kind: "commit" }>; conversation: string | null; generation: number; onBack: () => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [changes, setChanges] = useState<CommitChanges | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    let live = true;
    loadCommit(service, shown.ref).then(
      (c) => live && (setChanges(c), setError("")),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [service, shown.ref, generation]);
  return (
    <div className="diff-commit" data-testid="diff-commit">
      <button type="button" className="link-btn diff-back" onClick={onBack}>
        ← {t("diff.backToChanges")}
      </button>
      <h2 className="diff-commit-title">{shown.title || changes?.commit.subject}</h2>
      {changes && (
        <p className="diff-commit-meta">
          <code>{changes.commit.sha.slice(0, 8)}</code> {changes.commit.author}
        </p>
      )}
      {error && <p className="diff-note diff-error">{error}</p>}
      {!changes && !error && <Spinner />}
      {changes &&
        (changes.files.length === 0 ? (
          <p className="diff-note">{t("diff.noFiles")}</p>
        ) : (
          <FileList files={changes.files} from={{ section: "commit", ref: shown.commentRef ?? changes.commit.sha }} service={service} generation={generation} conversation={conversation} />
        ))}
    </div>
  );
}

function DiffBrowser({ host, cwd, conversation }: { host: string; cwd: string; conversation: string | null }) {
  const { t } = useTranslation();
  const data = useDiffData(host, cwd, { history: true });
  const [shown, setShown] = useState<Shown>({ kind: "changes" });
  const [height, setHeight, saveHeight] = useHistoryHeight();
  const drag = useRef<{ y: number; h: number } | null>(null);
  const { service, tree } = data;

  if (data.error && !tree)
    return (
      <div className="rail-empty">
        <p className="rail-empty-title diff-error">{data.error}</p>
        <button type="button" className="btn btn-sm" onClick={data.reload}>
          {t("common.retry")}
        </button>
      </div>
    );
  if (service && !service.git)
    return (
      <div className="rail-empty">
        <p className="rail-empty-title">{t("diff.noGit")}</p>
        <code className="path">{cwd}</code>
      </div>
    );
  if (!service || !tree)
    return (
      <div className="rail-empty">
        <Spinner />
      </div>
    );

  const changed = tree.staged.length + tree.unstaged.length + tree.untracked.length;
  const untracked = tree.untracked.map(untrackedFile);
  const onDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    setHeight(Math.max(HISTORY_MIN, drag.current.h - (e.clientY - drag.current.y)));
  };

  return (
    <div className="diff-tab" data-testid="diff-tab">
      <div className="diff-bar">
        <BranchPicker
          service={service}
          current={tree.branch}
          picked={shown.kind === "commit" && shown.branch ? shown.branch : null}
          onPick={(b) =>
            setShown(
              b === tree.branch
                ? { kind: "changes" }
                : { kind: "commit", ref: branchRange(tree.branch, b), title: t("diff.branchAgainst", { branch: b, current: tree.branch || t("diff.detached") }), branch: b },
            )
          }
        />
        {data.loading && <Spinner size={11} />}
        <button
          type="button"
          className="diff-icon-btn"
          title={t("diff.browseFiles")}
          aria-label={t("diff.browseFiles")}
          aria-pressed={shown.kind === "files"}
          onClick={() => setShown(shown.kind === "files" ? { kind: "changes" } : { kind: "files" })}
        >
          <IconFolder size={13} />
        </button>
        <button type="button" className="diff-icon-btn" title={t("diff.refresh")} aria-label={t("diff.refresh")} onClick={data.reload}>
          <IconRefresh size={13} />
        </button>
      </div>
      {data.error && <p className="diff-note diff-error">{data.error}</p>}
      <div className="diff-scroll">
        {tree.pullRequest && (
          <PullRequestCard
            pr={tree.pullRequest}
            onShow={() => setShown({ kind: "commit", ref: `${tree.pullRequest!.base}...${tree.pullRequest!.head}`, title: `#${tree.pullRequest!.number} ${tree.pullRequest!.title}`, commentRef: tree.head || undefined })}
          />
        )}
        {shown.kind === "files" ? (
          <SourceBrowser service={service} generation={data.generation} />
        ) : shown.kind === "commit" ? (
          <CommitView service={service} shown={shown} conversation={conversation} generation={data.generation} onBack={() => setShown({ kind: "changes" })} />
        ) : changed === 0 ? (
          <p className="diff-clean">{t("diff.clean")}</p>
        ) : (
          <>
            {tree.staged.length > 0 && (
              <Section id="staged" title={t("diff.staged")} count={tree.staged.length}>
                <FileList files={tree.staged} from={{ section: "staged" }} service={service} generation={data.generation} conversation={conversation} preview />
              </Section>
            )}
            {tree.unstaged.length > 0 && (
              <Section id="unstaged" title={t("diff.unstaged")} count={tree.unstaged.length}>
                <FileList files={tree.unstaged} from={{ section: "unstaged" }} service={service} generation={data.generation} conversation={conversation} preview />
              </Section>
            )}
            {untracked.length > 0 && (
              <Section id="untracked" title={t("diff.untracked")} count={untracked.length}>
                <FileList files={untracked} from="untracked" service={service} generation={data.generation} conversation={conversation} preview />
              </Section>
            )}
          </>
        )}
      </div>
      <div
        className="diff-history-grip"
        role="separator"
        aria-orientation="horizontal"
        aria-label={t("diff.resizeHistory")}
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture(e.pointerId);
          drag.current = { y: e.clientY, h: height };
        }}
        onPointerMove={onDrag}
        onPointerUp={() => {
          drag.current = null;
          saveHeight();
        }}
      />
      <section className="diff-history" style={{ height }} aria-label={t("diff.history")}>
        <h2 className="diff-history-title">{t("diff.history")}</h2>
        {data.history.length === 0 ? (
          <p className="diff-note">{t("diff.noHistory")}</p>
        ) : (
          <ul className="diff-commits">
            {data.history.map((c) => (
              <li key={c.sha}>
                <button
                  type="button"
                  className={`diff-commit-row${shown.kind === "commit" && shown.ref === c.sha ? " is-selected" : ""}`}
                  onClick={() => setShown({ kind: "commit", ref: c.sha, title: c.subject })}
                >
                  <span className="diff-commit-subject">{c.subject}</span>
                  <span className="diff-commit-sha">{c.sha.slice(0, 7)}</span>
                  <IconArrowRight size={11} className="diff-commit-go" />
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
