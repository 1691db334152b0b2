// Addresses of the diff service started through the daemon, below the
// host's base, and how long each of its answers may take.
import { withQuery } from "./client";

/** Addresses under the service's path D (already below the host's base). */
export function diffRoutes(d: string) {
  const p = d.endsWith("/") ? d : `${d}/`;
  return {
    state: (o: { source: "working-tree" } | { source: "commit"; ref: string }, extra: { contents?: boolean; path?: string } = {}) =>
      withQuery(`${p}api/state`, { ...o, contents: extra.contents === false ? "0" : undefined, path: extra.path }),
    history: () => withQuery(`${p}api/history`, { limit: 80 }),
    branches: () => `${p}api/branches`,
    tree: (path?: string) => withQuery(`${p}api/source/tree`, { ref: "working-tree", path }),
    blob: (path: string, force = false) => withQuery(`${p}api/source/blob`, { ref: "working-tree", path, force: force ? "1" : undefined }),
    raw: (path: string, v?: number) => withQuery(`${p}api/source/raw`, { path, v }),
    events: (loc: { protocol: string; host: string } = location) => `${loc.protocol === "https:" ? "wss:" : "ws:"}//${loc.host}${p}api/events`,
  };
}

export const DIFF_TIMEOUTS = { state: 15_000, history: 10_000, branches: 8_000, tree: 8_000, blob: 8_000 } as const;
