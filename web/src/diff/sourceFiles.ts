// The diff service's view of the working tree beyond the changes: its
// branches, its folders, a file's text, and images and documents as raw bytes.
import { ApiError, call } from "../api/client";
import { DIFF_TIMEOUTS, diffRoutes } from "../api/diffRoutes";
import { isRecord } from "../storage/storage";
import type { DiffService } from "./diffService";

export interface Branches {
  branches: string[];
  current: string;
}

export function readBranches(v: unknown): Branches {
  if (!isRecord(v) || !Array.isArray(v.branches)) throw new ApiError("status", 200, "the diff service sent no branches");
  const branches = [...new Set(v.branches.filter((b): b is string => typeof b === "string" && b !== ""))];
  return { branches, current: typeof v.current === "string" ? v.current : "" };
}

export async function loadBranches(s: DiffService): Promise<Branches> {
  return readBranches(await call(diffRoutes(s.url).branches(), { timeoutMs: DIFF_TIMEOUTS.branches }));
}

/** The range whose changes show what a branch holds that the current one does not. */
export function branchRange(current: string, branch: string): string {
  return `${current || "HEAD"}...${branch}`;
}

export type SourceText = { kind: "text"; text: string } | { kind: "binary" } | { kind: "tooLarge"; size: number };

export function readSourceText(v: unknown): SourceText {
  if (!isRecord(v)) throw new ApiError("status", 200, "the diff service sent no file");
  if (v.tooLarge === true) return { kind: "tooLarge", size: typeof v.size === "number" && v.size >= 0 ? v.size : 0 };
  return typeof v.text === "string" ? { kind: "text", text: v.text } : { kind: "binary" };
}

/** A working-tree file's text; a large one only with `force`, after the user asked. */
export async function loadSourceText(s: DiffService, path: string, force = false): Promise<SourceText> {
  return readSourceText(await call(diffRoutes(s.url).blob(path, force), { timeoutMs: DIFF_TIMEOUTS.blob }));
}

export type RawKind = "image" | "pdf";

const IMAGE_EXT = new Set(["png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "ico", "svg"]);

/** Files shown from their raw bytes rather than as text, judged by name. */
export function rawKindOfPath(path: string): RawKind | null {
  const name = path.split("/").pop() ?? "";
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return null;
  const ext = name.slice(dot + 1).toLowerCase();
  if (IMAGE_EXT.has(ext)) return "image";
  return ext === "pdf" ? "pdf" : null;
}

/** What the service says a raw file is; anything but an image or a PDF is not shown. */
export function rawKindOfType(contentType: string | null): RawKind | null {
  const type = (contentType ?? "").split(";")[0]!.trim().toLowerCase();
  if (/^image\/[\w.+-]+$/.test(type)) return "image";
  return type === "application/pdf" ? "pdf" : null;
}

export interface RawHead {
  kind: RawKind | null;
  lastModified: string;
}

/** Asks for a raw file's type and modification time without its bytes. */
export async function headRaw(s: DiffService, path: string, fetchFn: typeof fetch = (u, i) => globalThis.fetch(u, i)): Promise<RawHead> {
  let res: Response;
  try {
    res = await fetchFn(diffRoutes(s.url).raw(path), { method: "HEAD", cache: "no-store", signal: AbortSignal.timeout(DIFF_TIMEOUTS.blob) });
  } catch {
    throw new ApiError("unreachable", 0, "");
  }
  if (!res.ok) throw new ApiError("status", res.status, "");
  return { kind: rawKindOfType(res.headers.get("Content-Type")), lastModified: res.headers.get("Last-Modified") ?? "" };
}

/**
 * The version counter of a raw file's address: the same while its
 * modification time stays, one more when it changed, so the image or
 * document is fetched again only then.
 */
export function nextRawVersion(prev: { v: number; lastModified: string } | null, lastModified: string): { v: number; lastModified: string } {
  if (!prev) return { v: 1, lastModified };
  return prev.lastModified === lastModified && lastModified !== "" ? prev : { v: prev.v + 1, lastModified };
}
