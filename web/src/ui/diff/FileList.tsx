// A list of changed files; each opens its changes in place or as a preview.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { CodeSource } from "../../chat/codeComments";
import { languageOfPath } from "../../diff/codeLanguage";
import { loadUntracked, type Blob, type DiffService } from "../../diff/diffService";
import type { FilePatch } from "../../diff/gitPatch";
import { requestPreview } from "../../previews/previewRequests";
import { Spinner } from "../common";
import { IconChevron, IconLayers } from "../icons";
import { DiffFileView } from "./DiffFileView";
import { useErrorText } from "./useDiffData";

const LETTER: Record<FilePatch["status"], string> = { added: "A", deleted: "D", modified: "M", renamed: "R", copied: "C", untracked: "U" };

export function FileName({ path }: { path: string }) {
  const cut = path.lastIndexOf("/");
  return (
    <span className="diff-path" title={path}>
      <span className="diff-path-name">{path.slice(cut + 1)}</span>
      {cut > 0 && <span className="diff-path-dir">{path.slice(0, cut)}</span>}
    </span>
  );
}

function UntrackedBody({ service, path, generation, conversation }: { service: DiffService; path: string; generation: number; conversation: string | null }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [blob, setBlob] = useState<Blob | null>(null);
  const [error, setError] = useState("");
  const [force, setForce] = useState(false);
  useEffect(() => {
    let live = true;
    loadUntracked(service, path, force).then(
      (b) => live && (setBlob(b), setError("")),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [service, path, force, generation]);
  if (error) return <p className="diff-note diff-error">{error}</p>;
  if (!blob) return <Spinner />;
  if (blob.kind === "binary") return <p className="diff-note">{t("diff.binary")}</p>;
  if (blob.kind === "tooLarge")
    return (
      <p className="diff-note">
        {t("diff.tooLarge", { size: Math.round(blob.size / 1024) })}{" "}
        <button type="button" className="link-btn" onClick={() => setForce(true)}>
          {t("diff.showAnyway")}
        </button>
      </p>
    );
  return <DiffFileView file={blob.patch} from={{ section: "file", language: languageOfPath(path) || undefined }} diffUrl={service.url} conversation={conversation} />;
}

export function FileList(props: {
  files: readonly FilePatch[];
  from: CodeSource | "untracked";
  service: DiffService;
  generation: number;
  conversation: string | null;
  /** Offer a preview (working-tree changes only: the preview shows the current state). */
  preview?: boolean;
  /** Every file starts open (a preview of one file). */
  startOpen?: boolean;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set(props.startOpen ? props.files.map((f) => f.path) : []));
  const toggle = (p: string) =>
    setOpen((s) => {
      const n = new Set(s);
      if (n.has(p)) n.delete(p);
      else n.add(p);
      return n;
    });
  return (
    <ul className="diff-files">
      {props.files.map((f) => {
        const isOpen = open.has(f.path);
        return (
          <li key={f.path} className="diff-file" data-path={f.path} data-status={f.status}>
            <div className="diff-file-head">
              <button type="button" className="diff-file-toggle" aria-expanded={isOpen} onClick={() => toggle(f.path)}>
                <IconChevron size={12} className="diff-chevron" />
                <span className={`diff-status diff-status-${f.status}`} title={t(`diff.status.${f.status}`)}>
                  {LETTER[f.status]}
                </span>
                <FileName path={f.path} />
                {(f.additions > 0 || f.deletions > 0) && (
                  <span className="diff-counts">
                    {f.additions > 0 && <span className="diff-plus">+{f.additions}</span>}
                    {f.deletions > 0 && <span className="diff-minus">−{f.deletions}</span>}
                  </span>
                )}
              </button>
              {props.preview && (
                <button
                  type="button"
                  className="icon-btn diff-preview-btn"
                  title={t("diff.openPreview")}
                  aria-label={t("diff.openPreviewOf", { path: f.path })}
                  onClick={() => requestPreview({ kind: "diff", host: props.service.host, target: f.path, title: f.path })}
                >
                  <IconLayers size={13} />
                </button>
              )}
            </div>
            {f.oldPath && <div className="diff-renamed">{t("diff.from", { path: f.oldPath })}</div>}
            {isOpen &&
              (props.from === "untracked" ? (
                <UntrackedBody service={props.service} path={f.path} generation={props.generation} conversation={props.conversation} />
              ) : (
                <DiffFileView file={f} from={props.from} diffUrl={props.service.url} conversation={props.conversation} />
              ))}
          </li>
        );
      })}
    </ul>
  );
}
