// The host daemon's HTTP routes, with their time-outs.
import { answerError, ApiError, baseFor, call, send, withQuery } from "./client";
import type { WorkspaceTree } from "../tree/tree";
import { isWorkspaceTree } from "../tree/tree";

const S = 1_000;

export interface MuxChoice {
  id: string;
  active: boolean;
  [k: string]: unknown;
}

export async function listMuxes(host: string): Promise<MuxChoice[]> {
  const r = await call<{ muxes?: unknown }>(`${baseFor(host)}/v1/muxes`, { timeoutMs: 6 * S });
  if (!Array.isArray(r.muxes)) return [];
  return r.muxes.filter(
    (m): m is MuxChoice => typeof m === "object" && m !== null && typeof (m as MuxChoice).id === "string",
  );
}

const treeFetches = new Map<string, Promise<WorkspaceTree | null>>();

/** The workspace tree; concurrent asks for one host and mux share one fetch. */
export function fetchWorkspaces(host: string, mux: string): Promise<WorkspaceTree | null> {
  const key = `${host}|${mux}`;
  let p = treeFetches.get(key);
  if (p) return p;
  p = call(withQuery(`${baseFor(host)}/v1/workspaces`, { mux }), { timeoutMs: host === "" ? 6 * S : 15 * S })
    .then((body) => (isWorkspaceTree(body) ? body : null))
    .finally(() => treeFetches.delete(key));
  treeFetches.set(key, p);
  return p;
}

export async function fetchPanes(host: string, mux: string, groupId: string, childId: string): Promise<unknown[]> {
  const r = await call<{ panes?: unknown }>(withQuery(`${baseFor(host)}/v1/workspaces/panes`, { groupId, childId, mux }), {
    timeoutMs: 6 * S,
  });
  return Array.isArray(r.panes) ? r.panes : [];
}

export type WorkspaceAction = "close" | "create" | "launch" | "rename" | "move";

export function focusNode(host: string, mux: string, target: Record<string, unknown>): Promise<unknown> {
  return call(withQuery(`${baseFor(host)}/v1/workspaces/focus`, { mux }), {
    json: { ...target, allowParentFallback: true },
    timeoutMs: 6 * S,
  });
}

export function workspaceAction(host: string, mux: string, action: WorkspaceAction, target: Record<string, unknown>) {
  return call(withQuery(`${baseFor(host)}/v1/workspaces/${action}`, { mux }), { json: target, timeoutMs: 10 * S });
}

export function gitOp(host: string, cwd: string, op: "pull" | "push" | "fetch") {
  return call(`${baseFor(host)}/v1/workspaces/git`, { json: { cwd, op }, timeoutMs: 75 * S, newerRoute: true });
}

export interface PreparedWorktree {
  branch: string;
  path: string;
  root: string;
  repoName: string;
}

export function prepareWorktree(host: string, mux: string, workspaceId: string) {
  return call<PreparedWorktree>(withQuery(`${baseFor(host)}/v1/workspaces/worktree/prepare`, { mux }), {
    json: { workspaceId },
    timeoutMs: 10 * S,
    newerRoute: true,
  });
}

export function createWorktree(host: string, mux: string, workspaceId: string, branch: string, path: string) {
  if (branch.trim() === "") return Promise.reject(new ApiError("status", 400, "a branch is required"));
  return call(withQuery(`${baseFor(host)}/v1/workspaces/worktree/create`, { mux }), {
    json: { workspaceId, branch, path },
    timeoutMs: 30 * S,
    newerRoute: true,
  });
}

export interface QuestionAnswer {
  source: string;
  sessionId: string;
  toolUseId: string;
  questions: { id?: string; header?: string; question: string; multiSelect: boolean; options: string[] }[];
  answers: { questionId: string; optionIndexes: number[]; text?: string }[];
}

/** Answers a question card; the codex form falls back to a prompt on 400/404. */
export async function answerQuestions(host: string, q: QuestionAnswer, asyncForm: boolean, fallbackText: string) {
  const base = baseFor(host);
  const questions = q.questions.map((x) => ({ ...x, id: x.id ?? "", header: x.header ?? "" }));
  if (!asyncForm) {
    return call(`${base}/v1/questions/answer`, { json: { ...q, questions }, timeoutMs: 12 * S });
  }
  const a = await send(`${base}/v1/questions/answer`, {
    json: { source: q.source, sessionId: q.sessionId, async: true, questions, answers: q.answers },
    timeoutMs: 12 * S,
  });
  if (a.ok) return a.body;
  if (a.status === 400 || a.status === 404)
    return call(`${base}/v1/prompt`, {
      json: { source: q.source, sessionId: q.sessionId, text: fallbackText, textMode: "typed" },
      timeoutMs: 10 * S,
    });
  throw answerError(a);
}

export function answerPlan(host: string, body: Record<string, unknown>) {
  return call(`${baseFor(host)}/v1/plans/answer`, { json: body, timeoutMs: 12 * S });
}

export function answerApproval(host: string, body: Record<string, unknown>) {
  return call(`${baseFor(host)}/v1/approvals/answer`, { json: body, timeoutMs: 12 * S });
}

export async function composerSuggestions(
  host: string,
  p: { source: string; session: string; kind: string; query?: string },
): Promise<unknown[]> {
  try {
    const r = await call<{ items?: unknown }>(
      withQuery(`${baseFor(host)}/v1/composer/suggestions`, { ...p, limit: 20 }),
      { timeoutMs: 6 * S },
    );
    return Array.isArray(r.items) ? r.items : [];
  } catch {
    return [];
  }
}

export function sessionOptions(host: string, source: string, session: string) {
  return call(withQuery(`${baseFor(host)}/v1/session/options`, { source, session }), { timeoutMs: 6 * S });
}

/** Starts the diff service; its path is returned prefixed with the base. */
export async function startDiff(host: string, cwd: string): Promise<{ url: string; git: unknown }> {
  const base = baseFor(host);
  const r = await call<{ url?: unknown; git?: unknown }>(`${base}/v1/diff/start`, { json: { cwd }, timeoutMs: 8 * S });
  if (typeof r.url !== "string") throw new ApiError("status", 200, "diff service gave no address");
  return { url: base + r.url, git: r.git };
}

export async function repoRoot(host: string, path: string): Promise<string | null> {
  try {
    const r = await call<{ git?: { root?: unknown } }>(withQuery(`${baseFor(host)}/v1/files/list`, { path }), {
      timeoutMs: 8 * S,
    });
    return typeof r.git?.root === "string" && r.git.root !== "" ? r.git.root : null;
  } catch {
    return null;
  }
}

export function listFiles(host: string, path: string) {
  return call(withQuery(`${baseFor(host)}/v1/files/list`, { path }), { timeoutMs: 8 * S });
}

export function downloadUrl(host: string, path: string): string {
  return withQuery(`${baseFor(host)}/v1/files/download`, { path });
}

export function renameFile(host: string, from: string, to: string) {
  return call(`${baseFor(host)}/v1/files/rename`, { json: { from, to }, timeoutMs: 30 * S });
}

export function deleteFiles(host: string, paths: string[]) {
  return call(`${baseFor(host)}/v1/files/delete`, { json: { paths }, timeoutMs: 30 * S });
}

export function uploadToFolder(host: string, dir: string, file: Blob & { name: string }) {
  return call(withQuery(`${baseFor(host)}/v1/files/upload`, { dir, name: file.name, conflict: "rename" }), {
    body: file,
    contentType: file.type || "application/octet-stream",
    timeoutMs: 60 * S + Math.ceil(file.size / 100),
  });
}

export function killServer(host: string, port: number, pid: number) {
  return call(`${baseFor(host)}/v1/servers/kill`, {
    json: { host: "127.0.0.1", port, pid, force: true },
    timeoutMs: 10 * S,
  });
}

export async function listSimulators(host: string): Promise<unknown[]> {
  const r = await call<{ simulators?: unknown }>(`${baseFor(host)}/zeri/api/simulators`, { timeoutMs: 10 * S });
  return Array.isArray(r.simulators) ? r.simulators : [];
}

export async function simulatorAction(host: string, udid: string, action: "boot" | "reboot" | "shutdown") {
  const r = await call<{ ok?: unknown; error?: unknown }>(
    `${baseFor(host)}/zeri/api/simulators/${encodeURIComponent(udid)}/${action}`,
    { method: "POST", timeoutMs: 60 * S },
  );
  if (r.ok === false) throw new ApiError("status", 200, typeof r.error === "string" ? r.error : "simulator action failed");
  return r;
}

/** The simulator's state as the host lists it now (undefined when it is not listed). */
export async function simulatorState(host: string, udid: string): Promise<string | undefined> {
  const s = (await listSimulators(host)).find((x) => (x as { udid?: unknown }).udid === udid) as { state?: unknown } | undefined;
  return typeof s?.state === "string" ? s.state : undefined;
}

export function integrations(host: string) {
  return call(`${baseFor(host)}/v1/integrations`, { timeoutMs: 10 * S });
}

export function changeIntegrations(host: string, op: "install" | "uninstall", targets?: string[]) {
  return call(`${baseFor(host)}/v1/integrations/${op}`, {
    json: targets ? { targets } : {},
    timeoutMs: 30 * S,
    newerRoute: true,
  });
}

export function getSettings(host: string) {
  return call(`${baseFor(host)}/v1/settings`, { timeoutMs: 10 * S });
}

export function setSetting(host: string, name: string, value: string) {
  return call(`${baseFor(host)}/v1/settings`, { json: { name, value }, timeoutMs: 10 * S });
}

export function checkUpdate(host: string) {
  return call(`${baseFor(host)}/v1/update/check`, { method: "POST", timeoutMs: 25 * S });
}

export function applyUpdate(host: string) {
  return call(`${baseFor(host)}/v1/update/apply`, { method: "POST", timeoutMs: 10 * S });
}

export function hookManifest() {
  return call("/gateway/v1/update/manifest", { timeoutMs: 10 * S });
}

export function transcriptBlobUrl(host: string, p: { session: string; line: number; block: number; source: string; agent?: string }) {
  return withQuery(`${baseFor(host)}/v1/transcripts/blob`, p);
}

export function transcriptFileUrl(host: string, path: string) {
  return withQuery(`${baseFor(host)}/v1/transcripts/file`, { path });
}
