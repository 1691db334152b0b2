// One WebSocket that comes back after every drop, waiting longer after each
// failed attempt. Every live stream of the page (events, transcripts, diff
// changes) sits on it; what the messages mean stays with the stream.

export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

export type SocketFactory = (url: string) => SocketLike;

export const browserSocketFactory: SocketFactory = (url) => new WebSocket(url) as unknown as SocketLike;

const OPEN = 1;

export interface Backoff {
  /** Wait before the first retry, and after any drop once the delay was reset. */
  firstMs: number;
  /** The wait doubles after each drop up to this. */
  maxMs: number;
  /**
   * "open": a socket that opened resets the wait. "message": only a message
   * does (for servers that accept and then refuse with an error message).
   */
  resetOn: "open" | "message";
  /** When set, a socket that had opened is retried after this, without doubling the wait. */
  afterOpenMs?: number;
}

export interface SocketEvents {
  open?(): void;
  message?(data: unknown): void;
  /**
   * The socket closed or could not be made; a retry is due after `waitMs`.
   * `failures` counts drops since the last open, the drop of an opened socket included.
   */
  drop?(info: { failures: number; opened: boolean; waitMs: number }): void;
}

export class ReconnectingSocket {
  private socket: SocketLike | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private delay: number;
  private failures = 0;
  private closed = false;

  constructor(
    private readonly url: string,
    private readonly backoff: Backoff,
    private readonly events: SocketEvents,
    private readonly factory: SocketFactory = browserSocketFactory,
  ) {
    this.delay = backoff.firstMs;
  }

  /** A socket is open or being opened, or a retry is waiting. */
  get active(): boolean {
    return this.socket !== null || this.timer !== null;
  }

  get isOpen(): boolean {
    return this.socket !== null && this.socket.readyState === OPEN;
  }

  /** Connects unless already connecting, waiting for a retry, or closed for good. */
  connect(): void {
    if (this.closed || this.active) return;
    this.open();
  }

  /** Drops whatever is pending and connects now, with the wait back at its start. */
  retryNow(): void {
    if (this.closed) return;
    this.pause();
    this.delay = this.backoff.firstMs;
    this.open();
  }

  /** Drops the socket and any retry; `connect` starts again. */
  pause(): void {
    this.clearTimer();
    this.drop();
  }

  /** For good: nothing connects any more. */
  close(): void {
    this.closed = true;
    this.pause();
  }

  /** Sends on an open socket; false when there is none. */
  send(text: string): boolean {
    if (!this.isOpen) return false;
    this.socket!.send(text);
    return true;
  }

  private open(): void {
    let s: SocketLike;
    try {
      s = this.factory(this.url);
    } catch {
      this.dropped(false);
      return;
    }
    this.socket = s;
    let opened = false;
    s.onopen = () => {
      if (this.socket !== s) return;
      opened = true;
      this.failures = 0;
      if (this.backoff.resetOn === "open") this.delay = this.backoff.firstMs;
      this.events.open?.();
    };
    s.onmessage = (ev) => {
      if (this.socket !== s) return;
      if (this.backoff.resetOn === "message") this.delay = this.backoff.firstMs;
      this.events.message?.(ev.data);
    };
    s.onerror = () => {
      if (this.socket === s) s.close();
    };
    s.onclose = () => {
      if (this.socket !== s) return;
      this.socket = null;
      this.dropped(opened);
    };
  }

  private dropped(opened: boolean): void {
    if (this.closed) return;
    this.failures++;
    let waitMs = this.delay;
    if (opened && this.backoff.afterOpenMs !== undefined) waitMs = this.backoff.afterOpenMs;
    else this.delay = Math.min(this.delay * 2, this.backoff.maxMs);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.open();
    }, waitMs);
    this.events.drop?.({ failures: this.failures, opened, waitMs });
  }

  private drop(): void {
    const s = this.socket;
    this.socket = null;
    if (!s) return;
    s.onopen = s.onclose = s.onerror = s.onmessage = null;
    try {
      s.close();
    } catch {
      // already closed
    }
  }

  private clearTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
