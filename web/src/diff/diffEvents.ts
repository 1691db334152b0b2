// The diff service's event socket, whose messages tell the open view to reload.
import { ReconnectingSocket, browserSocketFactory, type SocketFactory } from "../api/reconnectingSocket";

/** The service's event socket: each event names what changed, and the open view reloads. */
export class DiffEvents {
  private readonly conn: ReconnectingSocket;

  constructor(url: string, onEvent: (type: string) => void, factory: SocketFactory = browserSocketFactory) {
    this.conn = new ReconnectingSocket(url, { firstMs: 1_000, maxMs: 8_000, resetOn: "open", afterOpenMs: 1_000 }, {
      message: (data) => {
        if (typeof data !== "string") return;
        try {
          const m = JSON.parse(data) as { type?: unknown };
          if (typeof m?.type === "string") onEvent(m.type);
        } catch {
          // not JSON: ignored
        }
      },
    }, factory);
  }

  start(): void {
    this.conn.connect();
  }

  stop(): void {
    this.conn.close();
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
