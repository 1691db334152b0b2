// The Files tab's daemon routes and the diff service's source tree it browses.

import { ApiError, baseFor, call, withQuery } from "./client";
import { filesRoot } from "./paths";
import { repoRoot } from "./routes";
import { uploadTimeoutMs } from "./upload";
import { diffRoutes, DIFF_TIMEOUTS } from "./diffRoutes";

const ACTION_TIMEOUT_MS = 30_000;

export type EntryKind = "dir" | "file" | "symlink";

export interface FileEntry {
  name: string;
  kind: EntryKind;
  size: number | null;
  /** False when the host sent a name that cannot be a single path component. */
  plain: boolean;
}

/** A name that is one component of a path: what the page may join and act on. */
export function isPlainName(name: string): boolean {
  return name !== "" && name !== "." && name !== ".." && !name.includes("/") && !name.includes("\0");
}

/** Keeps what the page can show from a listing; anything else is dropped. */
export function parseEntries(body: unknown): FileEntry[] {
  const list = (body as { entries?: unknown } | null)?.entries;
  if (!Array.isArray(list)) throw new ApiError("status", 200, "the listing has no entries");
  const out: FileEntry[] = [];
  for (const e of list) {
    if (typeof e !== "object" || e === null) continue;
    const { name, type, size } = e as { name?: unknown; type?: unknown; size?: unknown };
    if (typeof name !== "string" || name === "") continue;
    out.push({
      name,
      kind: type === "dir" || type === "symlink" ? type : "file",
      size: typeof size === "number" && Number.isFinite(size) && size >= 0 ? size : null,
      plain: isPlainName(name),
    });
  }
  return out;
}

/** Joins a folder and a plain name, "/" staying "/". */
export function joinPath(folder: string, name: string): string {
  if (folder === "") return name;
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

/** The parent of a path relative to the Files root ("" is the root). */
export function parentOf(rel: string): string {
  const i = rel.lastIndexOf("/");
  return i < 0 ? "" : rel.slice(0, i);
}

/**
 * The name a download is saved under: the last component only, without
 * control characters or separators, never "." or "..", so a hostile name
 * cannot steer the save anywhere but a plain file.
 */
export function downloadName(name: string, zip: boolean): string {
  const last = name.split(/[/\\]/).pop() ?? "";
  // eslint-disable-next-line no-control-regex
  let clean = last.replace(/[\u0000-\u001f\u007f]/g, "_").trim();
  if (clean === "" || /^\.+$/.test(clean)) clean = "download";
  return zip ? `${clean}.zip` : clean;
}

/** Where the tab opens for a session's working folder. */
export async function openingFolder(host: string, cwd: string): Promise<string> {
  return filesRoot(cwd, await repoRoot(host, cwd));
}

export async function listFolder(serviceUrl: string, rel: string): Promise<FileEntry[]> {
  return parseEntries(await call(diffRoutes(serviceUrl).tree(rel === "" ? undefined : rel), { timeoutMs: DIFF_TIMEOUTS.tree }));
}

export function downloadUrl(host: string, path: string, zip: boolean): string {
  return withQuery(`${baseFor(host)}/v1/files/download`, { path, format: zip ? "zip" : undefined });
}

export interface UploadBody {
  name: string;
  size: number;
  type: string;
}

/** Uploads one file into a folder; a name already taken gets a new one on the host. */
export function uploadInto(host: string, dir: string, file: UploadBody & Blob) {
  return call(withQuery(`${baseFor(host)}/v1/files/upload`, { dir, name: file.name, conflict: "rename" }), {
    method: "POST",
    body: file,
    contentType: file.type || "application/octet-stream",
    timeoutMs: uploadTimeoutMs(file.size),
  });
}

export function renamePath(host: string, from: string, to: string) {
  return call(`${baseFor(host)}/v1/files/rename`, { json: { from, to }, timeoutMs: ACTION_TIMEOUT_MS });
}

export function deletePaths(host: string, paths: string[]) {
  return call(`${baseFor(host)}/v1/files/delete`, { json: { paths }, timeoutMs: ACTION_TIMEOUT_MS });
}

/** Control characters written as escapes, so a name with a line break reads as one line. */
export function visibleName(name: string): string {
  // eslint-disable-next-line no-control-regex
  return name.replace(/[\u0000-\u001f\u007f]/g, (c) => {
    if (c === "\n") return "\\n";
    if (c === "\t") return "\\t";
    if (c === "\r") return "\\r";
    return `\\x${c.charCodeAt(0).toString(16).padStart(2, "0")}`;
  });
}
