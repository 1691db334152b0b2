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
