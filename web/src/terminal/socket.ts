// The WebSocket surface the terminal code uses, and the table of sockets
// still closing (a host's new streams wait for them, so the server's
// per-host limit is not hit by streams that are on their way out).

export const CLOSE_WAIT_MS = 5_000;

export const OPEN = 1;

export interface PtySocket {
  readonly readyState: number;
  binaryType: string;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: { code?: number; reason?: string }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

export type SocketFactory = (url: string) => PtySocket;

export const browserSocket: SocketFactory = (url) => new WebSocket(url) as unknown as PtySocket;

export class ClosingSockets {
  private byHost = new Map<string, Set<Promise<void>>>();

  /** Detaches the socket's handlers, closes it and tracks it until closed (at most 5 s). */
  close(host: string, s: PtySocket): Promise<void> {
    s.onopen = s.onmessage = s.onerror = null;
    let set = this.byHost.get(host);
    if (!set) this.byHost.set(host, (set = new Set()));
    const entries = set;
    const p = new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, CLOSE_WAIT_MS);
      s.onclose = () => {
        clearTimeout(timer);
        resolve();
      };
      if (s.readyState === 3) {
        clearTimeout(timer);
        resolve();
      }
    }).then(() => {
      s.onclose = null;
      entries.delete(p);
      if (entries.size === 0 && this.byHost.get(host) === entries) this.byHost.delete(host);
    });
    set.add(p);
    try {
      s.close();
    } catch {
      // closing a socket that never connected
    }
    return p;
  }

  /** Settles once every socket of the host that is closing now has closed. */
  waitFor(host: string): Promise<void> {
    const set = this.byHost.get(host);
    return set ? Promise.all([...set]).then(() => undefined) : Promise.resolve();
  }

  pending(host: string): number {
    return this.byHost.get(host)?.size ?? 0;
  }
}
