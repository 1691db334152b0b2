// The diff service started through the daemon: its addresses and its event
// socket, whose messages tell the open view to reload.
import { withQuery } from "../api/client";

export interface DiffSocket {
  send?(data: string): void;
  close(): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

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

/** Delay before the next attempt: 1 s after a socket that had opened, else backing off to 8 s. */
export function diffRetryDelay(hadOpened: boolean, failuresInARow: number): number {
  if (hadOpened) return 1_000;
  return Math.min(8_000, 1_000 * 2 ** Math.max(failuresInARow - 1, 0));
}

export class DiffEvents {
  private socket: DiffSocket | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private failures = 0;
  private stopped = false;

  constructor(
    private readonly url: string,
    private readonly onEvent: (type: string) => void,
    private readonly factory: (url: string) => DiffSocket = (u) => new WebSocket(u) as unknown as DiffSocket,
  ) {}

  start(): void {
    if (this.stopped || this.socket) return;
    let opened = false;
    const s = this.factory(this.url);
    this.socket = s;
    s.onopen = () => {
      opened = true;
      this.failures = 0;
    };
    s.onmessage = (ev) => {
      if (typeof ev.data !== "string") return;
      try {
        const m = JSON.parse(ev.data) as { type?: unknown };
        if (typeof m?.type === "string") this.onEvent(m.type);
      } catch {
        // not JSON: ignored
      }
    };
    s.onerror = () => s.close();
    s.onclose = () => {
      if (this.socket !== s) return;
      this.socket = null;
      if (this.stopped) return;
      if (!opened) this.failures++;
      this.timer = setTimeout(() => {
        this.timer = null;
        this.start();
      }, diffRetryDelay(opened, this.failures));
    };
  }

  stop(): void {
    this.stopped = true;
    if (this.timer) clearTimeout(this.timer);
    const s = this.socket;
    this.socket = null;
    if (s) {
      s.onclose = s.onerror = s.onmessage = s.onopen = null;
      s.close();
    }
  }
}

/** Runs `fn` once events have been quiet for `ms` (the file view waits 200 ms). */
export function quietAfter(fn: () => void, ms = 200): () => void {
  let t: ReturnType<typeof setTimeout> | null = null;
  return () => {
    if (t) clearTimeout(t);
    t = setTimeout(() => {
      t = null;
      fn();
    }, ms);
  };
}
