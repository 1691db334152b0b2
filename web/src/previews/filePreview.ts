// What a file preview shows for a file of the host: images as images, text
// as text (never as markup), anything else offered as a download.

export const FILE_PREVIEW_MAX_BYTES = 2 * 1024 * 1024;

export type FileShown =
  | { kind: "image"; blob: Blob }
  | { kind: "text"; text: string }
  | { kind: "other"; reason: "tooBig" | "binary" }
  /** `status` 0: the host could not be reached. */
  | { kind: "error"; status: number };

/** Text a person can read, or null for bytes that are not UTF-8 text. */
export function readableText(bytes: Uint8Array): string | null {
  if (bytes.includes(0)) return null;
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** Images other than SVG are drawn; an SVG is a document that can run script, so it is read as text. */
export function drawnAsImage(contentType: string | null): boolean {
  const type = (contentType ?? "").split(";")[0]!.trim().toLowerCase();
  return type.startsWith("image/") && type !== "image/svg+xml";
}

export async function loadFilePreview(url: string, signal: AbortSignal, fetchFn: typeof fetch = fetch): Promise<FileShown> {
  try {
    const res = await fetchFn(url, { signal, cache: "no-store" });
    if (!res.ok) return { kind: "error", status: res.status };
    if (Number(res.headers.get("Content-Length") ?? 0) > FILE_PREVIEW_MAX_BYTES) {
      await res.body?.cancel().catch(() => undefined);
      return { kind: "other", reason: "tooBig" };
    }
    const blob = await res.blob();
    if (blob.size > FILE_PREVIEW_MAX_BYTES) return { kind: "other", reason: "tooBig" };
    if (drawnAsImage(res.headers.get("Content-Type"))) return { kind: "image", blob };
    const text = readableText(new Uint8Array(await blob.arrayBuffer()));
    return text === null ? { kind: "other", reason: "binary" } : { kind: "text", text };
  } catch {
    return { kind: "error", status: 0 };
  }
}
