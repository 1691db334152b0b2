// Search parameters of the session page and paths the page navigates to.

export type SessionView = "term" | "chat";

export interface SessionSearch {
  view: SessionView;
  source?: string;
  session?: string;
  node?: string;
}

export const DEFAULT_SESSION_PATH = "/session/main?view=chat";

/** Reads raw search values: `view` other than "term" is chat; empties drop. */
export function parseSessionSearch(raw: Record<string, unknown>): SessionSearch {
  const out: SessionSearch = { view: raw.view === "term" ? "term" : "chat" };
  for (const k of ["source", "session", "node"] as const) {
    const v = raw[k];
    if (typeof v === "string" && v !== "") out[k] = v;
  }
  return out;
}

export function isSessionPath(path: string): boolean {
  return path.startsWith("/session/") && !path.startsWith("//");
}

/** The pane id of a session page path ("/session/$paneId"), or null for any other path. */
export function sessionPaneId(pathname: string): string | null {
  const m = /^\/session\/([^/]+)\/?$/.exec(pathname);
  if (!m) return null;
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return m[1];
  }
}
