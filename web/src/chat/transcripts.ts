// Transcript streams for the chat view: backlog, appends, older pages,
// resets and subagents, with reconnection that catches up to what was shown.
import { wsBaseFor } from "../api/client";
import { ReconnectingSocket, browserSocketFactory, type SocketFactory } from "../api/reconnectingSocket";

export type TranscriptStatus = "connecting" | "live" | "error";

export interface TranscriptEntry {
  line: number;
  [k: string]: unknown;
}

export type SubagentStatus = "running" | "idle" | "completed" | "failed" | "killed" | "stopped";

export interface Subagent {
  agentId: string;
  toolUseId?: string;
  name?: string;
  description?: string;
  agentType?: string;
  teammate?: unknown;
  status: SubagentStatus;
  startedAt?: unknown;
  updatedAt?: unknown;
  hidden?: boolean;
}

export const OLDER_PAGE = 75;
export const FIRST_RETRY_MS = 500;
export const MAX_RETRY_MS = 10_000;
const SUBAGENT_STATUSES = new Set(["running", "idle", "completed", "failed", "killed", "stopped"]);

export interface TranscriptKey {
  tabId: string;
  host: string;
  mux: string;
  source: string;
  session: string;
  agent?: string;
}

export function transcriptUrl(k: TranscriptKey, loc?: { protocol: string; host: string }): string {
  const q = new URLSearchParams({ session: k.session, source: k.source });
  if (k.agent) q.set("agent", k.agent);
  else if (k.source === "claude" || k.source === "qoder") q.set("subagents", "1");
  return `${wsBaseFor(k.host, loc)}/v1/transcripts?${q.toString()}`;
}

function normalizeSubagent(v: unknown): Subagent | null {
  if (typeof v !== "object" || v === null) return null;
  const r = v as Record<string, unknown>;
  if (typeof r.agentId !== "string") return null;
  const status = typeof r.status === "string" && SUBAGENT_STATUSES.has(r.status) ? (r.status as SubagentStatus) : "running";
  return { ...(r as object), agentId: r.agentId, status } as Subagent;
}

function entriesOf(v: unknown): TranscriptEntry[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((e): e is TranscriptEntry => typeof e === "object" && e !== null && typeof (e as TranscriptEntry).line === "number")
    .sort((a, b) => a.line - b.line);
}

export class TranscriptStream {
  status: TranscriptStatus = "connecting";
  entries: TranscriptEntry[] = [];
  subagents: Subagent[] = [];
  /** Bumped with every subagents message: a status can change while the list keeps its length. */
  subagentsRevision = 0;
  /** First line the stream has shown (from the backlog or older pages). */
  startLine: number | null = null;
  hasMore = false;
  /** Twice the JSON length of the messages held: what eviction weighs. */
  size = 0;
  /** Bumped on "reset" and on every rebuild, so views start over. */
  generation = 0;
  holders = 0;
  idleSince = 0;

  private readonly conn: ReconnectingSocket;
  private closed = false;
  /** While catching up after a drop: the start line shown before it. */
  private catchUpTo: number | null = null;
  private listeners = new Set<() => void>();

  constructor(
    /** Its tab can be named later: a stream opened before the page had a tab joins the first one named. */
    public key: TranscriptKey,
    factory: SocketFactory,
    url: string = transcriptUrl(key),
  ) {
    this.conn = new ReconnectingSocket(url, { firstMs: FIRST_RETRY_MS, maxMs: MAX_RETRY_MS, resetOn: "message" }, {
      message: (data) => this.receive(data),
      drop: () => {
        if (this.entries.length > 0 && this.startLine !== null) this.catchUpTo = this.catchUpTo ?? this.startLine;
        this.status = "connecting";
        this.changed();
      },
    }, factory);
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private changed(): void {
    for (const fn of [...this.listeners]) fn();
  }

  connect(): void {
    if (this.closed || this.conn.active) return;
    this.status = "connecting";
    this.conn.connect();
    this.changed();
  }

  /** Older history on demand. */
  loadOlder(): boolean {
    if (this.startLine === null || this.startLine <= 0 || this.catchUpTo !== null) return false;
    return this.askOlder();
  }

  private askOlder(): boolean {
    if (this.startLine === null) return false;
    return this.conn.send(JSON.stringify({ type: "older", beforeLine: this.startLine, limit: OLDER_PAGE }));
  }

  private receive(data: unknown): void {
    if (typeof data !== "string") return;
    let msg: Record<string, unknown>;
    try {
      const v = JSON.parse(data) as unknown;
      if (typeof v !== "object" || v === null || Array.isArray(v)) return;
      msg = v as Record<string, unknown>;
    } catch {
      return;
    }
    this.size += 2 * data.length;
    const type = msg.type;
    if (type === "error") {
      this.status = "error";
    } else if (type === "subagents") {
      this.subagents = (Array.isArray(msg.subagents) ? msg.subagents : []).map(normalizeSubagent).filter((x): x is Subagent => !!x);
      this.subagentsRevision++;
    } else if (type === "reset") {
      this.entries = [];
      this.startLine = null;
      this.hasMore = false;
      this.size = 0;
      this.generation++;
    } else if (Array.isArray(msg.entries)) {
      this.entriesMessage(type, msg);
    }
    this.changed();
  }

  private entriesMessage(type: unknown, msg: Record<string, unknown>): void {
    const entries = entriesOf(msg.entries);
    const paged = type === "backlog" || type === "older";
    if (paged) {
      if (typeof msg.startLine === "number") this.startLine = msg.startLine;
      else if (entries.length > 0) this.startLine = entries[0]!.line;
      this.hasMore = msg.hasMore === true;
    }
    if (type === "backlog") {
      this.entries = entries;
      this.generation++;
    } else if (type === "older") {
      const first = this.entries[0]?.line ?? Infinity;
      this.entries = [...entries.filter((e) => e.line < first), ...this.entries];
    } else {
      const last = this.entries.at(-1)?.line ?? -Infinity;
      this.entries = [...this.entries, ...entries.filter((e) => e.line > last)];
    }
    if (!paged) return;
    const target = this.catchUpTo;
    if (target !== null && this.hasMore && this.startLine !== null && this.startLine > target) {
      this.status = "connecting";
      this.askOlder();
      return;
    }
    this.catchUpTo = null;
    this.status = "live";
  }

  close(): void {
    this.closed = true;
    this.conn.close();
    this.listeners.clear();
  }
}

export const MAX_IDLE_BYTES = 33_554_432;
export const MAX_IDLE_IN_TAB = 24;

const keyText = (k: TranscriptKey) => JSON.stringify([k.tabId, k.host, k.mux, k.source, k.session, k.agent ?? ""]);

/** The page's transcript streams: kept while idle, evicted oldest first. */
export class TranscriptStreams {
  private streams = new Map<string, TranscriptStream>();

  constructor(
    private readonly factory: SocketFactory = browserSocketFactory,
    private readonly activeTab: () => string = () => "",
    private readonly now: () => number = () => Date.now(),
  ) {}

  acquire(k: TranscriptKey): TranscriptStream {
    const id = keyText(k);
    let s = this.streams.get(id) ?? this.adopt(k, id);
    if (!s) {
      s = new TranscriptStream(k, this.factory);
      this.streams.set(id, s);
      s.connect();
    }
    s.holders++;
    return s;
  }

  release(s: TranscriptStream): void {
    s.holders = Math.max(0, s.holders - 1);
    if (s.holders === 0) s.idleSince = this.now();
    this.evict();
  }

  get size(): number {
    return this.streams.size;
  }

  /** The stream already open for `k`, not held. */
  peek(k: TranscriptKey): TranscriptStream | null {
    const id = keyText(k);
    return this.streams.get(id) ?? this.adopt(k, id) ?? null;
  }

  has(k: TranscriptKey): boolean {
    return this.streams.has(keyText(k));
  }

  /**
   * A view that opens with the page acquires its stream before the page has
   * named its tab; once named, the same conversation in that tab is that
   * stream, not a second one loading the whole transcript again.
   */
  private adopt(k: TranscriptKey, id: string): TranscriptStream | undefined {
    if (k.tabId === "") return undefined;
    const loose = keyText({ ...k, tabId: "" });
    const s = this.streams.get(loose);
    if (!s) return undefined;
    this.streams.delete(loose);
    s.key = { ...s.key, tabId: k.tabId };
    this.streams.set(id, s);
    return s;
  }

  evict(): void {
    const idle = () => [...this.streams.entries()].filter(([, s]) => s.holders === 0).sort((a, b) => a[1].idleSince - b[1].idleSince);
    const tab = this.activeTab();
    for (;;) {
      const list = idle();
      const bytes = list.reduce((n, [, s]) => n + s.size, 0);
      const inTab = list.filter(([, s]) => s.key.tabId === tab);
      let victim: string | undefined;
      if (bytes > MAX_IDLE_BYTES) victim = list[0]?.[0];
      else if (inTab.length > MAX_IDLE_IN_TAB) victim = inTab[0]?.[0];
      if (!victim) return;
      this.streams.get(victim)!.close();
      this.streams.delete(victim);
    }
  }

  dropTab(tabId: string): void {
    for (const [id, s] of this.streams)
      if (s.key.tabId === tabId) {
        s.close();
        this.streams.delete(id);
      }
  }

  dropAll(): void {
    for (const s of this.streams.values()) s.close();
    this.streams.clear();
  }
}
