// The diff service of a working folder: started once per host and folder,
// its answers read into patches, and the last one of each host remembered so
// that a diff preview (which only knows the host and the path) finds it.
import { ApiError, call } from "../api/client";
import { startDiff } from "../api/routes";

import { addedFile, parsePatch, type FilePatch } from "./gitPatch";
import { isRecord } from "../storage/storage";
import { DIFF_TIMEOUTS, diffRoutes } from "../api/diffRoutes";

export type Section = "staged" | "unstaged" | "untracked";

export interface DiffService {
  host: string;
  cwd: string;
  /** The service's path below the host's base. */
  url: string;
  git: boolean;
}

export interface PullRequest {
  number: number;
  title: string;
  url: string;
  state: string;
  author: string;
  base: string;
  head: string;
}

export interface WorkingTree {
  root: string;
  branch: string;
  head: string;
  staged: FilePatch[];
  unstaged: FilePatch[];
  untracked: string[];
  pullRequest: PullRequest | null;
}

export interface Commit {
  sha: string;
  subject: string;
  author: string;
  date: string;
}

export interface CommitChanges {
  ref: string;
  commit: Commit;
  files: FilePatch[];
}

const started = new Map<string, Promise<DiffService>>();

export function openDiffService(host: string, cwd: string, start = startDiff): Promise<DiffService> {
  const key = JSON.stringify([host, cwd]);
  let p = started.get(key);
  if (!p) {
    p = start(host, cwd).then((r) => ({ host, cwd, url: r.url, git: r.git !== false }));
    // a failed start is tried again next time
    p.catch(() => started.delete(key));
    started.set(key, p);
  }
  return p;
}

/** What the Diff tab of a host shows: its folder and the agent comments go to. */
export interface DiffFocus {
  cwd: string;
  conversation: string | null;
}

const focusOfHost = new Map<string, DiffFocus>();

export function rememberDiffFocus(host: string, focus: DiffFocus): void {
  focusOfHost.set(host, focus);
}

/** The Diff tab's focus on this host, for a preview that knows only the host and a path. */
export function diffFocus(host: string): DiffFocus | null {
  return focusOfHost.get(host) ?? null;
}

export function forgetDiffServicesForTest(): void {
  started.clear();
  focusOfHost.clear();
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

function patchesOf(section: unknown): FilePatch[] {
  if (!isRecord(section)) return [];
  const parsed = typeof section.patch === "string" ? parsePatch(section.patch) : [];
  // files without a patch (mode changes, or contents left out) still count
  const listed = Array.isArray(section.files) ? section.files.filter(isRecord) : [];
  for (const f of listed) {
    const path = text(f.path);
    if (path === "" || parsed.some((p) => p.path === path)) continue;
    const status = ["added", "deleted", "modified", "renamed", "copied"].includes(text(f.status)) ? (f.status as FilePatch["status"]) : "modified";
    parsed.push({ path, oldPath: text(f.oldPath) || undefined, status, binary: false, hunks: [], additions: 0, deletions: 0 });
  }
  return parsed;
}

export function readPullRequest(v: unknown): PullRequest | null {
  if (!isRecord(v) || typeof v.number !== "number" || typeof v.title !== "string") return null;
  return { number: v.number, title: v.title, url: text(v.url), state: text(v.state) || "open", author: text(v.author), base: text(v.base), head: text(v.head) };
}

export function readWorkingTree(v: unknown): WorkingTree {
  if (!isRecord(v)) throw new ApiError("status", 200, "the diff service sent no changes");
  return {
    root: text(v.root),
    branch: text(v.branch),
    head: text(v.head),
    staged: patchesOf(v.staged),
    unstaged: patchesOf(v.unstaged),
    untracked: Array.isArray(v.untracked) ? v.untracked.filter((p): p is string => typeof p === "string" && p !== "") : [],
    pullRequest: readPullRequest(v.pullRequest),
  };
}

function readCommit(v: unknown): Commit | null {
  if (!isRecord(v) || typeof v.sha !== "string" || v.sha === "") return null;
  return { sha: v.sha, subject: text(v.subject), author: text(v.author), date: text(v.date) };
}

export function readHistory(v: unknown): Commit[] {
  if (!isRecord(v) || !Array.isArray(v.commits)) return [];
  return v.commits.map(readCommit).filter((c): c is Commit => c !== null);
}

export async function loadWorkingTree(s: DiffService, path?: string): Promise<WorkingTree> {
  return readWorkingTree(await call(diffRoutes(s.url).state({ source: "working-tree" }, { path }), { timeoutMs: DIFF_TIMEOUTS.state }));
}

export async function loadCommit(s: DiffService, ref: string): Promise<CommitChanges> {
  const v = await call(diffRoutes(s.url).state({ source: "commit", ref }), { timeoutMs: DIFF_TIMEOUTS.state });
  const commit = readCommit(v.commit) ?? { sha: ref, subject: "", author: "", date: "" };
  return { ref: text(v.ref) || ref, commit, files: [...patchesOf({ files: v.files, patch: v.patch })] };
}

export async function loadHistory(s: DiffService): Promise<Commit[]> {
  return readHistory(await call(diffRoutes(s.url).history(), { timeoutMs: DIFF_TIMEOUTS.history }));
}

export type Blob = { kind: "text"; patch: FilePatch } | { kind: "binary" } | { kind: "tooLarge"; size: number };

/** An untracked file, shown as a wholly added one. */
export async function loadUntracked(s: DiffService, path: string, force = false): Promise<Blob> {
  const v = await call(diffRoutes(s.url).blob(path, force), { timeoutMs: DIFF_TIMEOUTS.blob });
  if (v.tooLarge === true) return { kind: "tooLarge", size: typeof v.size === "number" ? v.size : 0 };
  if (typeof v.text !== "string") return { kind: "binary" };
  return { kind: "text", patch: addedFile(path, v.text) };
}
