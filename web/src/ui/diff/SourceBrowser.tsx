// The repository's files as they are in the working tree: folders to browse,
// text highlighted with line numbers, images and PDFs from their raw bytes.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { diffRoutes } from "../../api/diffRoutes";
import { joinPath, listFolder, parentOf, type FileEntry } from "../../api/files";
import type { DiffService } from "../../diff/diffService";
import { headRaw, loadSourceText, nextRawVersion, rawKindOfPath, type RawKind, type SourceText } from "../../diff/sourceFiles";
import { Spinner } from "../common";
import { IconFolder } from "../icons";
import { CodeView } from "./CodeView";
import { useErrorText } from "./useDiffData";

export function SourceBrowser({ service, generation }: { service: DiffService; generation: number }) {
  const [folder, setFolder] = useState("");
  const [file, setFile] = useState<string | null>(null);
  return file === null ? (
    <FolderView service={service} folder={folder} generation={generation} onFolder={setFolder} onFile={(name) => setFile(joinPath(folder, name))} />
  ) : (
    <SourceFile service={service} path={file} generation={generation} onBack={() => setFile(null)} />
  );
}

function FolderView(props: { service: DiffService; folder: string; generation: number; onFolder: (rel: string) => void; onFile: (name: string) => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [entries, setEntries] = useState<FileEntry[] | null>(null);
  const [error, setError] = useState("");
  const { service, folder, generation } = props;
  useEffect(() => {
    let live = true;
    listFolder(service.url, folder).then(
      (list) => live && (setEntries(list), setError("")),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [service, folder, generation]);
  return (
    <div className="diff-source" data-testid="diff-source">
      <div className="diff-source-path">
        <button type="button" className="link-btn" disabled={folder === ""} onClick={() => props.onFolder(parentOf(folder))}>
          {t("diff.upFolder")}
        </button>
        <code title={folder || "/"}>{folder === "" ? "/" : folder}</code>
      </div>
      {error && <p className="diff-note diff-error">{error}</p>}
      {!entries && !error && <Spinner />}
      {entries && entries.length === 0 && <p className="diff-note">{t("diff.emptyFolder")}</p>}
      {entries && (
        <ul className="diff-source-list">
          {entries.map((e) => (
            <li key={e.name}>
              <button
                type="button"
                className="diff-source-entry"
                disabled={!e.plain}
                data-kind={e.kind}
                onClick={() => (e.kind === "dir" ? props.onFolder(joinPath(folder, e.name)) : props.onFile(e.name))}
              >
                {e.kind === "dir" && <IconFolder size={13} />}
                <span>{e.name}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function SourceFile({ service, path, generation, onBack }: { service: DiffService; path: string; generation: number; onBack: () => void }) {
  const { t } = useTranslation();
  const raw = rawKindOfPath(path);
  return (
    <div className="diff-source" data-testid="diff-source-file">
      <div className="diff-source-path">
        <button type="button" className="link-btn" onClick={onBack}>
          {t("diff.backToFolder")}
        </button>
        <code title={path}>{path}</code>
      </div>
      {raw ? <RawFile service={service} path={path} generation={generation} /> : <TextFile service={service} path={path} generation={generation} />}
    </div>
  );
}

function TextFile({ service, path, generation }: { service: DiffService; path: string; generation: number }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [shown, setShown] = useState<SourceText | null>(null);
  const [force, setForce] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    let live = true;
    loadSourceText(service, path, force).then(
      (s) => live && (setShown(s), setError("")),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [service, path, force, generation]);
  if (error) return <p className="diff-note diff-error">{error}</p>;
  if (!shown) return <Spinner />;
  if (shown.kind === "binary") return <p className="diff-note">{t("diff.binary")}</p>;
  if (shown.kind === "tooLarge")
    return (
      <p className="diff-note">
        {t("diff.tooLarge", { size: Math.round(shown.size / 1024) })}{" "}
        <button type="button" className="link-btn" onClick={() => setForce(true)}>
          {t("diff.showAnyway")}
        </button>
      </p>
    );
  return (
    <div className="diff-source-code">
      <CodeView text={shown.text} path={path} label={path} />
    </div>
  );
}

/** An image or PDF: its type and modification time first, then the bytes at an address that changes only with the file. */
function RawFile({ service, path, generation }: { service: DiffService; path: string; generation: number }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [state, setState] = useState<{ kind: RawKind | null; v: number; lastModified: string } | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    let live = true;
    headRaw(service, path).then(
      (head) => {
        if (!live) return;
        setError("");
        setState((prev) => ({ kind: head.kind, ...nextRawVersion(prev, head.lastModified) }));
      },
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [service, path, generation]);
  if (error) return <p className="diff-note diff-error">{error}</p>;
  if (!state) return <Spinner />;
  const url = diffRoutes(service.url).raw(path, state.v);
  if (state.kind === "image") return <img className="diff-source-image" src={url} alt={path} />;
  if (state.kind === "pdf") return <PdfFile url={url} title={path} />;
  return <p className="diff-note">{t("diff.binary")}</p>;
}

/** The document's bytes are shown as a PDF whatever the answer claims, so they can never run as a page of this origin. */
function PdfFile({ url, title }: { url: string; title: string }) {
  const errorText = useErrorText();
  const [shown, setShown] = useState("");
  const [error, setError] = useState("");
  useEffect(() => {
    let live = true;
    let made = "";
    fetch(url, { cache: "no-store" })
      .then(async (res) => {
        if (!res.ok) throw new Error(String(res.status));
        const bytes = await res.arrayBuffer();
        if (!live) return;
        made = URL.createObjectURL(new Blob([bytes], { type: "application/pdf" }));
        setShown(made);
      })
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [url]);
  if (error) return <p className="diff-note diff-error">{error}</p>;
  if (!shown) return <Spinner />;
  return <iframe className="diff-source-pdf" src={shown} title={title} data-testid="diff-source-pdf" />;
}
