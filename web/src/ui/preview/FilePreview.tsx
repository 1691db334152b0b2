// A file of the host shown as a preview; what it shows is decided by the previews module.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { downloadUrl } from "../../api/routes";
import type { Preview } from "../../previews/previews";
import { loadFilePreview, type FileShown } from "../../previews/filePreview";
import { Spinner } from "../common";
import { CodeView } from "../diff/CodeView";
import { PreviewToolbar, type ToolbarProps } from "./PreviewToolbar";

type Shown = { kind: "loading" } | { kind: "image"; url: string } | Exclude<FileShown, { kind: "image" }>;

export function FilePreview({ preview, toolbar }: { preview: Preview; toolbar: ToolbarProps }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState<Shown>({ kind: "loading" });
  const url = downloadUrl(preview.host, preview.target);

  useEffect(() => {
    const ctl = new AbortController();
    let blobUrl = "";
    setShown({ kind: "loading" });
    void loadFilePreview(url, ctl.signal).then((got) => {
      if (ctl.signal.aborted) return;
      if (got.kind !== "image") return setShown(got);
      blobUrl = URL.createObjectURL(got.blob);
      setShown({ kind: "image", url: blobUrl });
    });
    return () => {
      ctl.abort();
      if (blobUrl) URL.revokeObjectURL(blobUrl);
    };
  }, [url]);

  return (
    <div className="preview-view">
      <PreviewToolbar {...toolbar} title={preview.title} address={preview.target}>
        <a className="btn btn-ghost btn-sm" href={url} download>
          {t("preview.download")}
        </a>
      </PreviewToolbar>
      <div className="preview-stage preview-file">
        {shown.kind === "loading" && (
          <p className="preview-empty">
            <Spinner /> {t("preview.loading")}
          </p>
        )}
        {shown.kind === "image" && <img className="preview-image" src={shown.url} alt={preview.title} />}
        {shown.kind === "text" && <CodeView text={shown.text} path={preview.target} label={preview.title} />}
        {shown.kind === "other" && <p className="preview-empty">{shown.reason === "tooBig" ? t("preview.fileTooBig") : t("preview.fileBinary")}</p>}
        {shown.kind === "error" && (
          <p className="preview-empty" role="alert">
            {t("preview.loadFailed", { error: shown.status === 0 ? t("errors.unreachable") : t("errors.status", { status: shown.status }) })}
          </p>
        )}
      </div>
    </div>
  );
}
