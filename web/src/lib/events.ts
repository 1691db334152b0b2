// Event streams: one WebSocket per (host, mux) carrying the workspace tree
// and other live host data, with reconnection and connection health.
import { wsBaseFor } from "../api/client";
import { isWorkspaceTree, type WorkspaceTree } from "./tree";

export type Health = "reconnecting" | "connected" | "offline";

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

export const FIRST_DELAY_MS = 1_000;
export const MAX_DELAY_MS = 15_000;
export const OFFLINE_AFTER = 3;

export interface Watch {
  workspaces: true;
  agent: { source: string; session: string } | null;
  context: boolean;
  usage: boolean;
  mux?: string;
}

type Listener<T> = (v: T) => void;

const defaultFactory: SocketFactory = (url) => new WebSocket(url) as unknown as SocketLike;

export class EventStream {
  health: Health = "reconnecting";
  tree: WorkspaceTree | null = null;
  /** Last value of every other member (servers, simulators, usage, …). */
  readonly latest = new Map<string, unknown>();

  private socket: SocketLike | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private delay = FIRST_DELAY_MS;
  private failures = 0;
  private suspended = false;
  private closed = false;
  private treeListeners = new Set<Listener<WorkspaceTree>>();
  private healthListeners = new Set<Listener<Health>>();
  private memberListeners = new Set<Listener<string>>();
  private openListeners = new Set<() => void>();
  private interest = { agent: null as Watch["agent"], context: 0, usage: 0 };

  constructor(
    readonly host: string,
    readonly mux: string,
    private readonly factory: SocketFactory = defaultFactory,
    private readonly url: string = `${wsBaseFor(host)}/events`,
  ) {}

  get listening(): boolean {
    return this.treeListeners.size + this.healthListeners.size + this.memberListeners.size > 0;
  }

  onTree(fn: Listener<WorkspaceTree>): () => void {
    this.treeListeners.add(fn);
    if (this.tree) fn(this.tree);
    this.ensure();
    return () => this.treeListeners.delete(fn);
  }

  onHealth(fn: Listener<Health>): () => void {
    this.healthListeners.add(fn);
    fn(this.health);
    this.ensure();
    return () => this.healthListeners.delete(fn);
  }

  onMember(fn: Listener<string>): () => void {
    this.memberListeners.add(fn);
    this.ensure();
    return () => this.memberListeners.delete(fn);
  }

  /** Views that must refresh after a reconnect subscribe here. */
  onOpen(fn: () => void): () => void {
    this.openListeners.add(fn);
    return () => this.openListeners.delete(fn);
  }

  /** Tracks what the views want and re-sends the watch message. */
  want(kind: "context" | "usage", on: boolean): void {
    this.interest[kind] += on ? 1 : -1;
    this.sendWatch();
  }

  followAgent(agent: Watch["agent"]): void {
    this.interest.agent = agent;
    this.sendWatch();
  }

  watchMessage(): { watch: Watch } {
    const w: Watch = {
      workspaces: true,
      agent: this.interest.agent,
      context: this.interest.context > 0,
      usage: this.interest.usage > 0,
    };
    if (this.mux !== "") w.mux = this.mux;
    return { watch: w };
  }

  sendWatch(): void {
    if (this.socket && this.socket.readyState === 1) this.socket.send(JSON.stringify(this.watchMessage()));
  }

  /** Manual retry: reconnect at once with the delay reset. */
  retry(): void {
    this.delay = FIRST_DELAY_MS;
    this.clearTimer();
    this.drop();
    this.suspended = false;
    this.connect();
  }

  suspend(): void {
    this.suspended = true;
    this.clearTimer();
    this.drop();
  }

  resume(): void {
    if (this.closed) return;
    this.suspended = false;
    this.ensure();
  }

  close(): void {
    this.closed = true;
    this.suspend();
    this.treeListeners.clear();
    this.healthListeners.clear();
    this.memberListeners.clear();
    this.openListeners.clear();
  }

  private ensure(): void {
    if (!this.socket && !this.timer && !this.suspended && !this.closed) this.connect();
  }

  private setHealth(h: Health): void {
    if (this.health === h) return;
    this.health = h;
    for (const fn of [...this.healthListeners]) fn(h);
  }

  private connect(): void {
    let s: SocketLike;
    try {
      s = this.factory(this.url);
    } catch {
      this.closedOnce();
      return;
    }
    this.socket = s;
    s.onopen = () => {
      if (this.socket !== s) return;
      this.failures = 0;
      this.delay = FIRST_DELAY_MS;
      this.setHealth("connected");
      this.sendWatch();
      for (const fn of [...this.openListeners]) fn();
    };
    s.onmessage = (ev) => {
      if (this.socket === s) this.receive(ev.data);
    };
    s.onerror = () => {
      if (this.socket === s) s.close();
    };
    s.onclose = () => {
      if (this.socket !== s) return;
      this.socket = null;
      this.closedOnce();
    };
  }

  private closedOnce(): void {
    if (this.suspended || this.closed) return;
    this.failures++;
    this.setHealth(this.failures >= OFFLINE_AFTER ? "offline" : "reconnecting");
    const wait = this.delay;
    this.delay = Math.min(this.delay * 2, MAX_DELAY_MS);
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!this.suspended && !this.closed) this.connect();
    }, wait);
  }

  private drop(): void {
    const s = this.socket;
    this.socket = null;
    if (s) {
      s.onopen = s.onclose = s.onerror = s.onmessage = null;
      try {
        s.close();
      } catch {
        // already closed
      }
    }
  }

  private clearTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private receive(data: unknown): void {
    if (typeof data !== "string") return;
    let msg: unknown;
    try {
      msg = JSON.parse(data);
    } catch {
      return;
    }
    if (typeof msg !== "object" || msg === null || Array.isArray(msg)) return;
    for (const [k, v] of Object.entries(msg)) {
      if (k === "workspaces") {
        if (isWorkspaceTree(v)) {
          this.tree = v;
          for (const fn of [...this.treeListeners]) fn(v);
        }
        continue;
      }
      this.latest.set(k, v);
      for (const fn of [...this.memberListeners]) fn(k);
    }
  }
}

/** The table of streams by host and mux. */
export class EventStreams {
  private streams = new Map<string, EventStream>();
  constructor(private readonly factory?: SocketFactory) {}

  get(host: string, mux: string): EventStream {
    const key = `${host}|${mux}`;
    let s = this.streams.get(key);
    if (!s) {
      s = new EventStream(host, mux, this.factory);
      this.streams.set(key, s);
    }
    return s;
  }

  peek(host: string, mux: string): EventStream | undefined {
    return this.streams.get(`${host}|${mux}`);
  }

  isConnected(host: string, mux: string): boolean {
    return this.peek(host, mux)?.health === "connected";
  }

  /** Closes streams whose host and mux no tab uses any more. */
  keepOnly(keys: Set<string>): void {
    for (const [key, s] of this.streams)
      if (!keys.has(key)) {
        s.close();
        this.streams.delete(key);
      }
  }

  suspendAll(): void {
    for (const s of this.streams.values()) s.suspend();
  }

  resumeAll(): void {
    for (const s of this.streams.values()) s.resume();
  }
}

export const eventStreams = new EventStreams();
