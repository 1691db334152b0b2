// Follows one host's trees: which status each agent reads as, which sounds
// to play, and what this page has on screen for other tabs to know.
import { applyTree, isFinish, loadAttention, nodeKey, saveAttention, soundsFor, type AttentionNode, type AttentionState, type Marker, type Sound } from "./attention";
import { childrenOf, groupsOf, normalizeStatus, panesOf, type Child, type Pane, type WorkspaceTree } from "../tree/tree";

type Node = AttentionNode & { nodeId: string };
/** What a node's key is made of, to tell when the last tree's key still fits. */
type Walked = Node & { source: string };

/**
 * The agent nodes of a tree in order. A node that reads as it did at the same
 * place in `before` is handed back as that same object (its key string too),
 * so a tree that moves a few agents allocates only for those.
 */
function walkNodes(host: string, mux: string, tree: WorkspaceTree | null, before: readonly Walked[]): Walked[] {
  const out: Walked[] = [];
  const emit = (nodeId: string, source: string, raw: unknown, order: number) => {
    const status = normalizeStatus(raw);
    const b = before[out.length];
    if (b && b.nodeId === nodeId && b.source === source && b.status === status && b.order === order) out.push(b);
    else out.push({ nodeId, source, key: b && b.source === source ? b.key : nodeKey(host, mux, source), status, order });
  };
  for (const g of groupsOf(tree))
    for (const c of childrenOf(g)) {
      const order = typeof c.stateChangeOrder === "number" ? c.stateChangeOrder : 0;
      const panes = panesOf(c);
      let agentPanes = 0;
      let first: Pane | undefined;
      for (const p of panes)
        if (p.agent && p.agentStatus) {
          agentPanes++;
          first ??= p;
        }
      if (agentPanes > 1) {
        for (const p of panes) if (p.agent && p.agentStatus) emit(p.id, p.sessionId || p.id, p.agentStatus, order);
      } else if (c.agent || first) emit(c.id, sourceOf(c, first), c.agentStatus ?? first?.agentStatus, order);
    }
  return out;
}

const sourceOf = (c: Child, p: Pane | undefined) => c.sessionId || p?.sessionId || c.id;

/** The attention nodes of a tree: agents, and each agent pane of a node with several. */
export function attentionNodes(host: string, mux: string, tree: WorkspaceTree | null): Node[] {
  return walkNodes(host, mux, tree, []).map(({ nodeId, key, status, order }) => ({ nodeId, key, status, order }));
}

/**
 * The status each node id reads as. Maps for the same node ids share one
 * id-to-slot index and each has its own array of statuses: a tree that moves
 * a few agents copies an array of strings, not a map of thousands of entries.
 */
export class StatusMap implements ReadonlyMap<string, string> {
  private asMap: Map<string, string> | undefined;

  constructor(
    private readonly slots: ReadonlyMap<string, number>,
    private readonly statuses: readonly string[],
  ) {}

  get size(): number {
    return this.slots.size;
  }
  get(id: string): string | undefined {
    const i = this.slots.get(id);
    return i === undefined ? undefined : this.statuses[i];
  }
  /** The status at a slot. */
  at(slot: number): string | undefined {
    return this.statuses[slot];
  }
  has(id: string): boolean {
    return this.slots.has(id);
  }
  /** The same ids with other statuses at these slots. */
  with(moved: ReadonlyMap<number, string>): StatusMap {
    const next = this.statuses.slice();
    for (const [i, s] of moved) next[i] = s;
    return new StatusMap(this.slots, next);
  }
  // whole-map reads are rare (tests, lists): a plain map is made once for them
  private plain(): Map<string, string> {
    if (!this.asMap) {
      this.asMap = new Map();
      for (const [id, i] of this.slots) this.asMap.set(id, this.statuses[i]!);
    }
    return this.asMap;
  }
  entries(): MapIterator<[string, string]> {
    return this.plain().entries();
  }
  keys(): MapIterator<string> {
    return this.slots.keys();
  }
  values(): MapIterator<string> {
    return this.plain().values();
  }
  forEach(fn: (status: string, id: string, map: ReadonlyMap<string, string>) => void, thisArg?: unknown): void {
    for (const [id, s] of this.plain()) fn.call(thisArg, s, id, this);
  }
  [Symbol.iterator](): MapIterator<[string, string]> {
    return this.entries();
  }
}

export interface PageView {
  /** Keys of the nodes on screen in this tab. */
  onScreen: ReadonlySet<string>;
  visible: boolean;
  focused: boolean;
  /** What another (foreground) tab last had on screen, for this host and mux. */
  lastViewedElsewhere: ReadonlySet<string>;
  autoSpeak: boolean;
}

/** What a node's outcome depends on; the same inputs give the same status and markers. */
interface Last {
  status: string;
  order: number;
  viewed: boolean;
  watched: boolean;
  shown: string;
}

const sameMarker = (a: Marker | undefined, b: Marker | undefined) => a === b || (!!a && !!b && a.order === b.order && a.at === b.at);
const NO_KEYS: ReadonlySet<string> = new Set();
const NO_STATUS = new StatusMap(new Map(), []);

export class AttentionTracker {
  private state: AttentionState;
  private firstAfterConnect = true;
  private herdr: boolean | undefined;
  private last = new Map<string, Last>();
  private shown = NO_STATUS;
  /** Node ids in the order the status map's slots were made from. */
  private ids: readonly string[] = [];
  private walked: { tree: WorkspaceTree | null; nodes: Walked[] } = { tree: null, nodes: [] };

  constructor(
    private readonly host: string,
    private readonly mux: string,
    private readonly now: () => number = Date.now,
    load: (now: number) => AttentionState = loadAttention,
    private readonly save: (s: AttentionState) => void = saveAttention,
  ) {
    this.state = load(now());
  }

  /** The stream (re)connected: its next tree only sets the baseline. */
  reconnected(): void {
    this.firstAfterConnect = true;
  }

  /**
   * Applies a tree: the status each node id reads as, the sounds to play and
   * the node ids whose turn just ended (none on the first tree after a connect).
   * Only nodes whose status, order or place in view changed are worked on; the
   * status map keeps its identity when no node reads differently.
   */
  update(tree: WorkspaceTree | null, view: PageView): { shown: ReadonlyMap<string, string>; sounds: Sound[]; finished: string[] } {
    const nodes = this.nodesOf(tree);
    const herdr = tree?.kind === "herdr";
    if (herdr !== this.herdr) {
      this.herdr = herdr;
      this.last.clear();
    }
    const viewing = view.visible && view.focused;
    const viewed = viewing ? view.onScreen : NO_KEYS;
    const watched = viewing ? NO_KEYS : new Set([...view.onScreen, ...view.lastViewedElsewhere]);
    const changed: Walked[] = [];
    const changedAt: number[] = [];
    for (let i = 0; i < nodes.length; i++) {
      const n = nodes[i]!;
      const l = this.last.get(n.key);
      if (l && l.status === n.status && l.order === n.order && l.viewed === viewed.has(n.key) && l.watched === watched.has(n.key)) continue;
      changed.push(n);
      changedAt.push(i);
    }
    if (changed.length === 0 && this.sameIds(nodes)) {
      this.firstAfterConnect = false;
      return { shown: this.shown, sounds: [], finished: [] };
    }
    const previous = this.state.previous;
    const sounds = soundsFor(previous, changed, {
      herdr,
      firstAfterConnect: this.firstAfterConnect,
      onScreenFocused: view.focused ? view.onScreen : NO_KEYS,
      autoSpeakTakesFinish: view.autoSpeak,
    });
    const finished = this.firstAfterConnect ? [] : changed.filter((n) => isFinish(previous.get(n.key), n.status, herdr)).map((n) => n.nodeId);
    this.firstAfterConnect = false;
    const before = changed.map((n) => [this.state.done[n.key], this.state.seen[n.key]] as const);
    const byKey = applyTree(this.state, changed, { herdr, now: this.now(), viewed, watched });
    for (const n of changed)
      this.last.set(n.key, { status: n.status, order: n.order, viewed: viewed.has(n.key), watched: watched.has(n.key), shown: byKey.get(n.key) ?? n.status });
    if (changed.some((n, i) => !sameMarker(before[i]![0], this.state.done[n.key]) || !sameMarker(before[i]![1], this.state.seen[n.key]))) this.save(this.state);
    this.shown = this.shownFor(nodes, changedAt);
    return { shown: this.shown, sounds, finished };
  }

  keyOf(tree: WorkspaceTree | null, nodeId: string | undefined): string | undefined {
    return this.nodesOf(tree).find((n) => n.nodeId === nodeId)?.key;
  }

  // the page asks for the key of the node on screen just before it applies the same tree
  private nodesOf(tree: WorkspaceTree | null): Walked[] {
    if (this.walked.tree !== tree) this.walked = { tree, nodes: walkNodes(this.host, this.mux, tree, this.walked.nodes) };
    return this.walked.nodes;
  }

  /**
   * The nodes have the ids the map's slots were made for: compared in order
   * (cheaper than a lookup of each id, and unchanged nodes share the string);
   * any other order makes new slots.
   */
  private sameIds(nodes: readonly Node[]): boolean {
    const ids = this.ids;
    if (ids.length !== nodes.length || this.shown.size !== nodes.length) return false;
    for (let i = 0; i < ids.length; i++) if (ids[i] !== nodes[i]!.nodeId) return false;
    return true;
  }

  /** `changedAt`: the places in `nodes` of the nodes worked on. */
  private shownFor(nodes: readonly Node[], changedAt: readonly number[]): StatusMap {
    const old = this.shown;
    const read = (n: Node) => this.last.get(n.key)?.shown ?? n.status;
    if (this.sameIds(nodes)) {
      // only changed nodes can read differently while the same node ids are there; each id has the slot of its place
      let moved: Map<number, string> | undefined;
      for (const i of changedAt) {
        const s = read(nodes[i]!);
        if (old.at(i) !== s) (moved ??= new Map()).set(i, s);
      }
      return moved ? old.with(moved) : old;
    }
    const slots = new Map<string, number>();
    const statuses: string[] = [];
    for (let i = 0; i < nodes.length; i++) {
      const n = nodes[i]!;
      slots.set(n.nodeId, i);
      statuses.push(read(n));
    }
    this.ids = nodes.map((n) => n.nodeId);
    return new StatusMap(slots, statuses);
  }
}
