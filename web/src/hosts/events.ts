// Event streams: one WebSocket per (host, mux) carrying the workspace tree
// and other live host data, with reconnection and connection health.
import { wsBaseFor } from "../api/client";
import { ReconnectingSocket, browserSocketFactory, type SocketFactory } from "../api/reconnectingSocket";
import { agentKey, isAgentStatus, mergeAgentStatus, type AgentStatusRecord } from "../tree/agentStatus";
import { isWorkspaceTree, type WorkspaceTree } from "../tree/tree";

export type Health = "reconnecting" | "connected" | "offline";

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

export class EventStream {
  health: Health = "reconnecting";
  tree: WorkspaceTree | null = null;
  /** Last value of every other member (servers, simulators, usage, …). */
  readonly latest = new Map<string, unknown>();

  private readonly conn: ReconnectingSocket;
  private suspended = false;
  private closed = false;
  private treeListeners = new Set<Listener<WorkspaceTree>>();
  private healthListeners = new Set<Listener<Health>>();
  private memberListeners = new Set<Listener<string>>();
  private openListeners = new Set<() => void>();
  private interest = { agent: null as Watch["agent"], context: 0, usage: 0 };
  private agents = new Map<string, AgentStatusRecord>();
  private agentListeners = new Map<string, Set<Listener<AgentStatusRecord>>>();
  private agentOrder: Array<{ source: string; session: string }> = [];
  private anyAgentListeners = new Set<() => void>();
  /** Bumped with every agent status the views may see. */
  agentsRevision = 0;
  /** Agent statuses reach views only from the active stream. */
  isActive: () => boolean = () => true;

  constructor(
    readonly host: string,
    readonly mux: string,
    factory: SocketFactory = browserSocketFactory,
    url: string = `${wsBaseFor(host)}/events`,
  ) {
    this.conn = new ReconnectingSocket(url, { firstMs: FIRST_DELAY_MS, maxMs: MAX_DELAY_MS, resetOn: "open" }, {
      open: () => {
        this.setHealth("connected");
        this.sendWatch();
        for (const fn of [...this.openListeners]) fn();
      },
      message: (data) => this.receive(data),
      drop: ({ failures }) => this.setHealth(failures >= OFFLINE_AFTER ? "offline" : "reconnecting"),
    }, factory);
  }

  get listening(): boolean {
    return this.treeListeners.size + this.healthListeners.size + this.memberListeners.size + this.agentListeners.size > 0;
  }

  /** Adds a listener; the stream connects while any is registered. */
  private listen<T>(set: Set<T>, fn: T): () => void {
    set.add(fn);
    this.ensure();
    return () => {
      if (!set.delete(fn)) return;
      this.idleIfUnheard();
    };
  }

  onTree(fn: Listener<WorkspaceTree>): () => void {
    if (this.tree) fn(this.tree);
    return this.listen(this.treeListeners, fn);
  }

  onHealth(fn: Listener<Health>): () => void {
    fn(this.health);
    return this.listen(this.healthListeners, fn);
  }

  onMember(fn: Listener<string>): () => void {
    return this.listen(this.memberListeners, fn);
  }

  /** Status of one agent; the one registered last is the one the daemon is asked to watch. */
  onAgent(source: string, session: string, fn: Listener<AgentStatusRecord>): () => void {
    const key = agentKey(source, session);
    let set = this.agentListeners.get(key);
    if (!set) this.agentListeners.set(key, (set = new Set()));
    set.add(fn);
    const known = this.agents.get(key);
    if (known && this.isActive()) fn(known);
    const who = { source, session };
    this.agentOrder.push(who);
    this.followAgent(who);
    this.ensure();
    return () => {
      const s = this.agentListeners.get(key);
      if (!s?.delete(fn)) return;
      if (s.size === 0) this.agentListeners.delete(key);
      this.agentOrder.splice(this.agentOrder.lastIndexOf(who), 1);
      this.followAgent(this.agentOrder.at(-1) ?? null);
      this.idleIfUnheard();
    };
  }

  /** Any agent's status changed; the stream's other listeners keep it connected. */
  onAnyAgent(fn: () => void): () => void {
    this.anyAgentListeners.add(fn);
    return () => this.anyAgentListeners.delete(fn);
  }

  agentStatus(source: string, session: string): AgentStatusRecord | undefined {
    return this.agents.get(agentKey(source, session));
  }

  /** Nobody listens any more: the socket goes until someone does. */
  private idleIfUnheard(): void {
    if (this.listening) return;
    this.conn.pause();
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
    this.conn.send(JSON.stringify(this.watchMessage()));
  }

  /** Manual retry: reconnect at once with the delay reset. */
  retry(): void {
    if (this.closed) return;
    this.suspended = false;
    this.conn.retryNow();
  }

  suspend(): void {
    this.suspended = true;
    this.conn.pause();
  }

  resume(): void {
    if (this.closed) return;
    this.suspended = false;
    this.ensure();
  }

  close(): void {
    this.closed = true;
    this.suspended = true;
    this.conn.close();
    this.treeListeners.clear();
    this.healthListeners.clear();
    this.memberListeners.clear();
    this.openListeners.clear();
  }

  private ensure(): void {
    if (!this.listening) return;
    if (!this.suspended && !this.closed) this.conn.connect();
  }

  private setHealth(h: Health): void {
    if (this.health === h) return;
    this.health = h;
    for (const fn of [...this.healthListeners]) fn(h);
  }

  private agentUpdate(v: AgentStatusRecord): void {
    const key = agentKey(v.source, v.session);
    const merged = mergeAgentStatus(this.agents.get(key), v);
    this.agents.set(key, merged);
    if (!this.isActive()) return;
    for (const fn of [...(this.agentListeners.get(key) ?? [])]) fn(merged);
    this.agentsRevision++;
    for (const fn of [...this.anyAgentListeners]) fn();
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
      if (k === "agentStatus") {
        if (isAgentStatus(v)) this.agentUpdate(v);
        continue;
      }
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
  private activeKey = "";
  constructor(private readonly factory?: SocketFactory) {}

  get(host: string, mux: string): EventStream {
    const key = `${host}|${mux}`;
    let s = this.streams.get(key);
    if (!s) {
      const stream = new EventStream(host, mux, this.factory);
      stream.isActive = () => this.activeKey === key;
      this.streams.set(key, (s = stream));
    }
    return s;
  }

  /**
   * The active host and mux changed: the streams that stop and start being
   * active re-send their watch message. The others' did not change, and each
   * watch makes the daemon send its whole tree again.
   */
  setActive(host: string, mux: string): void {
    const key = `${host}|${mux}`;
    if (key === this.activeKey) return;
    const was = this.streams.get(this.activeKey);
    this.activeKey = key;
    was?.sendWatch();
    this.streams.get(key)?.sendWatch();
  }

  active(): EventStream | undefined {
    return this.streams.get(this.activeKey);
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
