// A file of the host shown as a preview: images as images, text as text
// (never as markup), anything else offered as a download.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { downloadUrl } from "../../api/routes";
import type { Preview } from "../../previews/previews";
import { Spinner } from "../common";
import { PreviewToolbar, type ToolbarProps } from "./PreviewToolbar";

const MAX_BYTES = 2 * 1024 * 1024;

type Shown =
  | { kind: "loading" }
  | { kind: "image"; url: string }
  | { kind: "text"; text: string }
  | { kind: "other"; reason: "tooBig" | "binary" }
  | { kind: "error"; text: string };

/** Text a person can read, or null for bytes that are not UTF-8 text. */
export function readableText(bytes: Uint8Array): string | null {
  if (bytes.includes(0)) return null;
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export function FilePreview({ preview, toolbar }: { preview: Preview; toolbar: ToolbarProps }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState<Shown>({ kind: "loading" });
  const url = downloadUrl(preview.host, preview.target);

  useEffect(() => {
    const ctl = new AbortController();
    let blobUrl = "";
    setShown({ kind: "loading" });
    void (async () => {
      try {
        const res = await fetch(url, { signal: ctl.signal, cache: "no-store" });
        if (!res.ok) {
          setShown({ kind: "error", text: t("errors.status", { status: res.status }) });
          return;
        }
        if (Number(res.headers.get("Content-Length") ?? 0) > MAX_BYTES) {
          setShown({ kind: "other", reason: "tooBig" });
          ctl.abort();
          return;
        }
        const blob = await res.blob();
        if (blob.size > MAX_BYTES) return setShown({ kind: "other", reason: "tooBig" });
        const type = (res.headers.get("Content-Type") ?? "").split(";")[0]!.trim();
        // an SVG is a document that can run script; it is shown as text instead
        if (type.startsWith("image/") && type !== "image/svg+xml") {
          blobUrl = URL.createObjectURL(blob);
          return setShown({ kind: "image", url: blobUrl });
        }
        const text = readableText(new Uint8Array(await blob.arrayBuffer()));
        setShown(text === null ? { kind: "other", reason: "binary" } : { kind: "text", text });
      } catch {
        if (!ctl.signal.aborted) setShown({ kind: "error", text: t("errors.unreachable") });
      }
    })();
    return () => {
      ctl.abort();
      if (blobUrl) URL.revokeObjectURL(blobUrl);
    };
  }, [url, t]);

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
        {shown.kind === "text" && <pre className="preview-text">{shown.text}</pre>}
        {shown.kind === "other" && <p className="preview-empty">{shown.reason === "tooBig" ? t("preview.fileTooBig") : t("preview.fileBinary")}</p>}
        {shown.kind === "error" && (
          <p className="preview-empty" role="alert">
            {t("preview.loadFailed", { error: shown.text })}
          </p>
        )}
      </div>
    </div>
  );
}
