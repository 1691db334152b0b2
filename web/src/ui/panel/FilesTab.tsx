// The right panel's "files" tab: the session's working folder (from its
// repository root) with download, upload, rename, delete, copy of the
// relative path, previews and, on this machine in the shell, reveal.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { ApiError } from "../../api/client";
import { deletePaths, downloadName, downloadUrl, joinPath, parentOf, renamePath, uploadInto, visibleName, type FileEntry } from "../../api/files";
import { invokeCommand, shellBridge } from "../../platform/bridge";
import { requestPreview } from "../../previews/previewRequests";
import { Dialog, Spinner } from "../common";
import { IconChevron, IconRefresh } from "../icons";
import { FileRow, type RowAction } from "./FileRow";
import type { PanelTabProps } from "./panelTab";
import { useFilesBrowser } from "./useFilesBrowser";
import "../../styles/files.css";

function errorText(t: TFunction, e: unknown): string {
  if (e instanceof ApiError) {
    if (e.kind === "unreachable") return t("files.unreachable");
    if (e.kind === "tooOld" || (e.status === 404 && e.detail === "")) return t("files.tooOld");
    return e.detail || e.message;
  }
  return e instanceof Error ? e.message : String(e);
}

function startDownload(url: string, name: string): void {
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.rel = "noopener";
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
}

function IconUpload({ size = 14 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M12 15V4M7 9l5-5 5 5M5 15v3a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-3" />
    </svg>
  );
}

function IconUp({ size = 14 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M12 19V5M6 11l6-6 6 6" />
    </svg>
  );
}

function lastComponent(path: string): string {
  const parts = path.split("/").filter((p) => p !== "");
  return parts[parts.length - 1] ?? path;
}

export function FilesTab({ host, focus }: PanelTabProps) {
  const { t } = useTranslation();
  const cwd = focus.node?.pane?.cwd || focus.node?.child.cwd || undefined;
  const b = useFilesBrowser(host, cwd);
  const [status, setStatus] = useState<{ error: boolean; text: string } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [doomed, setDoomed] = useState<FileEntry | null>(null);
  const [notes, setNotes] = useState<Record<string, string>>({});
  const [uploading, setUploading] = useState(0);
  const [dropping, setDropping] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const canReveal = host === "" && shellBridge() !== null;

  if (!cwd)
    return (
      <div className="rail-empty">
        <p className="rail-empty-title">{t("rail.filesEmpty")}</p>
      </div>
    );

  const folder = b.root === null ? null : b.rel === "" ? b.root : joinPath(b.root, b.rel);
  const relOf = (name: string) => joinPath(b.rel, name);
  const absOf = (name: string) => joinPath(folder ?? "", name);
  const fail = (e: unknown) => setStatus({ error: true, text: errorText(t, e) });
  const note = (name: string, text: string) => {
    setNotes((n) => ({ ...n, [name]: text }));
    setTimeout(() => setNotes(({ [name]: _, ...rest }) => rest), 2500);
  };

  const upload = async (files: File[]) => {
    if (!folder || files.length === 0) return;
    setStatus(null);
    setUploading((n) => n + files.length);
    const failed: string[] = [];
    for (const f of files) {
      try {
        await uploadInto(host, folder, f);
      } catch (e) {
        failed.push(`${visibleName(f.name)}: ${errorText(t, e)}`);
      } finally {
        setUploading((n) => n - 1);
      }
    }
    if (failed.length > 0) setStatus({ error: true, text: failed.join("\n") });
    else setStatus({ error: false, text: t("files.uploaded") });
    b.reload();
  };

  const act = (entry: FileEntry, action: RowAction) => {
    const path = absOf(entry.name);
    setStatus(null);
    switch (action) {
      case "open":
        if (entry.kind === "dir") b.go(relOf(entry.name));
        else requestPreview({ kind: "file", host, target: path, title: entry.name });
        return;
      case "download":
        return startDownload(downloadUrl(host, path, false), downloadName(entry.name, false));
      case "zip":
        return startDownload(downloadUrl(host, path, true), downloadName(entry.name, true));
      case "rename":
        return setRenaming(entry.name);
      case "copy":
        void navigator.clipboard?.writeText(relOf(entry.name)).then(
          () => note(entry.name, t("files.copied")),
          () => note(entry.name, t("files.copyFailed")),
        );
        return;
      case "reveal":
        invokeCommand("reveal_path", { path }).catch(() => note(entry.name, t("files.revealFailed")));
        return;
      case "delete":
        return setDoomed(entry);
    }
  };

  const rename = (entry: FileEntry, name: string | null) => {
    setRenaming(null);
    if (name === null) return;
    renamePath(host, absOf(entry.name), absOf(name)).then(b.reload, fail);
  };

  const remove = (entry: FileEntry) => {
    setDoomed(null);
    deletePaths(host, [absOf(entry.name)]).then(b.reload, fail);
  };

  const crumbs = b.rel === "" ? [] : b.rel.split("/");
  const isFileDrag = (e: React.DragEvent) => [...e.dataTransfer.types].includes("Files");

  return (
    <div
      className={`files${dropping ? " files-dropping" : ""}`}
      data-testid="files-tab"
      onDragOver={(e) => {
        if (!isFileDrag(e) || !folder) return;
        e.preventDefault();
        setDropping(true);
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDropping(false);
      }}
      onDrop={(e) => {
        setDropping(false);
        if (!isFileDrag(e) || e.dataTransfer.files.length === 0) return;
        e.preventDefault();
        void upload([...e.dataTransfer.files]);
      }}
    >
      <div className="files-bar">
        <button type="button" className="btn btn-ghost btn-icon btn-sm" aria-label={t("files.up")} title={t("files.up")} disabled={b.rel === ""} onClick={() => b.go(parentOf(b.rel))}>
          <IconUp />
        </button>
        <nav className="files-crumbs" aria-label={t("files.location")}>
          <button type="button" className="files-crumb" aria-current={b.rel === "" ? "location" : undefined} title={b.root ?? cwd} onClick={() => b.go("")}>
            {visibleName(lastComponent(b.root ?? cwd))}
          </button>
          {crumbs.map((c, i) => (
            <span key={i} className="files-crumb-step">
              <IconChevron size={11} />
              <button type="button" className="files-crumb" aria-current={i === crumbs.length - 1 ? "location" : undefined} onClick={() => b.go(crumbs.slice(0, i + 1).join("/"))}>
                {visibleName(c)}
              </button>
            </span>
          ))}
        </nav>
        <button type="button" className="btn btn-ghost btn-icon btn-sm" aria-label={t("files.refresh")} title={t("files.refresh")} onClick={b.reload}>
          <IconRefresh size={14} />
        </button>
        <button type="button" className="btn btn-ghost btn-icon btn-sm" aria-label={t("files.upload")} title={t("files.upload")} disabled={!folder} onClick={() => picker.current?.click()}>
          <IconUpload />
        </button>
        <input
          ref={picker}
          type="file"
          multiple
          hidden
          data-testid="files-upload-input"
          onChange={(e) => {
            const files = [...(e.target.files ?? [])];
            e.target.value = "";
            void upload(files);
          }}
        />
      </div>
      {(status || uploading > 0) && (
        <div className={`files-status${status?.error ? " files-status-error" : ""}`} role={status?.error ? "alert" : "status"}>
          {uploading > 0 ? (
            <>
              <Spinner size={12} /> {t("files.uploading")}
            </>
          ) : (
            status!.text
          )}
          {status && uploading === 0 && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => setStatus(null)}>
              {t("files.dismiss")}
            </button>
          )}
        </div>
      )}
      {b.error !== null && b.entries === null ? (
        <div className="rail-empty" role="alert">
          <p className="rail-empty-title">{t("files.failed")}</p>
          <p className="files-error-detail">{errorText(t, b.error)}</p>
          <button type="button" className="btn btn-sm" onClick={b.reload}>
            {t("files.retry")}
          </button>
        </div>
      ) : b.entries === null ? (
        <div className="rail-empty">
          <Spinner />
        </div>
      ) : b.entries.length === 0 ? (
        <div className="rail-empty">
          <p className="rail-empty-title">{t("files.empty")}</p>
        </div>
      ) : (
        <ul className="files-list" aria-label={t("files.list", { folder: visibleName(lastComponent(folder ?? cwd)) })} aria-busy={b.loading}>
          {b.entries.map((e) => (
            <FileRow
              key={`${e.kind}:${e.name}`}
              entry={e}
              path={absOf(e.name)}
              renaming={renaming === e.name}
              note={notes[e.name] ?? null}
              canReveal={canReveal}
              onAction={(a) => act(e, a)}
              onRenamed={(name) => rename(e, name)}
            />
          ))}
        </ul>
      )}
      {b.error !== null && b.entries !== null && (
        <div className="files-status files-status-error" role="alert">
          {errorText(t, b.error)}
        </div>
      )}
      {folder && (
        <div className="files-foot">
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => startDownload(downloadUrl(host, folder, true), downloadName(lastComponent(folder), true))}>
            {t("files.downloadFolder")}
          </button>
        </div>
      )}
      {doomed && (
        <Dialog
          title={t("files.deleteTitle", { name: visibleName(doomed.name) })}
          onClose={() => setDoomed(null)}
          footer={
            <>
              <button type="button" className="btn" onClick={() => setDoomed(null)}>
                {t("files.cancel")}
              </button>
              <button type="button" className="btn files-danger" onClick={() => remove(doomed)}>
                {t("files.delete")}
              </button>
            </>
          }
        >
          <p>{doomed.kind === "dir" ? t("files.deleteFolder") : t("files.deleteFile")}</p>
        </Dialog>
      )}
    </div>
  );
}
