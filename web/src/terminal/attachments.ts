// The page's terminal attachments: live ones, parked ones (off screen with
// their socket kept, at most two per host), creations shared per key, and
// the sockets still closing.
import { Attachment, type AttachmentDeps, type TermLike } from "./attachment";
import { ClosingSockets } from "./socket";
import { attachmentKey, type AttachTarget } from "./target";

export const PARKED_PER_HOST = 2;

export class TabClosedError extends Error {
  constructor() {
    super("Tab closed while terminal was starting");
  }
}

export interface AttachmentsDeps extends Omit<AttachmentDeps, "closing"> {
  /** Loads the emulator and fonts and makes a terminal (not yet in a container). */
  createTerm(target: AttachTarget): Promise<TermLike>;
  tabExists(tabId: string): boolean;
  log?: (msg: string, err: unknown) => void;
}

export class Attachments {
  readonly closing = new ClosingSockets();
  readonly live = new Set<Attachment>();
  /** In parking order, oldest first. */
  private parked = new Map<string, Attachment>();
  private creating = new Map<string, Promise<Attachment>>();
  private holders = new Map<Attachment, number>();

  constructor(private readonly deps: AttachmentsDeps) {}

  parkedKeys(): string[] {
    return [...this.parked.keys()];
  }

  /**
   * The attachment for a target: the parked one when it is still open,
   * else a new one (after the host's closing sockets are gone).
   */
  acquire(target: AttachTarget, opts: { reconnect?: boolean; autoFocus?: boolean } = {}): Promise<Attachment> {
    return this.find(target, opts).then((a) => {
      this.holders.set(a, (this.holders.get(a) ?? 0) + 1);
      return a;
    });
  }

  /** A view lets go; the last one parks the attachment. */
  release(a: Attachment): void {
    const n = (this.holders.get(a) ?? 1) - 1;
    if (n > 0) {
      this.holders.set(a, n);
      return;
    }
    this.holders.delete(a);
    this.park(a);
  }

  private find(target: AttachTarget, opts: { reconnect?: boolean; autoFocus?: boolean }): Promise<Attachment> {
    const key = attachmentKey(target);
    const parked = this.parked.get(key);
    if (parked) {
      this.parked.delete(key);
      if (!opts.reconnect && parked.socketState <= 1 && !parked.disposed) return Promise.resolve(parked);
      this.dispose(parked);
    }
    const pending = this.creating.get(key);
    if (pending) return pending;
    const p = this.create(target, opts.autoFocus ?? true).finally(() => this.creating.delete(key));
    this.creating.set(key, p);
    return p;
  }

  private async create(target: AttachTarget, autoFocus: boolean): Promise<Attachment> {
    try {
      await this.closing.waitFor(target.host);
      const term = await this.deps.createTerm(target);
      if (!this.deps.tabExists(target.tabId)) {
        term.dispose();
        throw new TabClosedError();
      }
      const a = new Attachment(target, term, { ...this.deps, closing: this.closing }, autoFocus);
      this.live.add(a);
      a.connect();
      return a;
    } catch (e) {
      this.deps.log?.("pty attach failed", e);
      throw e;
    }
  }

  /** Takes a view off screen: keeps the stream unless it cannot come back. */
  park(a: Attachment): void {
    if (a.disposed) return;
    if (!this.deps.tabExists(a.target.tabId) || a.socketState > 1) {
      this.dispose(a);
      return;
    }
    const old = this.parked.get(a.key);
    if (old && old !== a) this.dispose(old);
    this.parked.delete(a.key);
    this.parked.set(a.key, a);
    const sameHost = [...this.parked.values()].filter((x) => x.target.host === a.target.host);
    for (const x of sameHost.slice(0, Math.max(0, sameHost.length - PARKED_PER_HOST))) this.dispose(x);
  }

  dispose(a: Attachment): void {
    if (this.parked.get(a.key) === a) this.parked.delete(a.key);
    this.live.delete(a);
    this.holders.delete(a);
    a.dispose();
  }

  /** A host tab was closed: its terminals go. */
  disposeTab(tabId: string): void {
    for (const a of [...this.live]) if (a.target.tabId === tabId) this.dispose(a);
  }

  /** Page hide. */
  disposeAll(): void {
    for (const a of [...this.live]) this.dispose(a);
    this.parked.clear();
  }
}
