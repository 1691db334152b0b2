// Follows one host's trees: which status each agent reads as, which sounds
// to play, and what this page has on screen for other tabs to know.
import { applyTree, isFinish, loadAttention, nodeKey, saveAttention, soundsFor, type AttentionNode, type AttentionState, type Marker, type Sound } from "./attention";
import { childrenOf, groupsOf, normalizeStatus, panesOf, type WorkspaceTree } from "../tree/tree";

export function attentionNodes(host: string, mux: string, tree: WorkspaceTree | null): (AttentionNode & { nodeId: string })[] {
  const out: (AttentionNode & { nodeId: string })[] = [];
  for (const g of groupsOf(tree))
    for (const c of childrenOf(g)) {
      const order = typeof c.stateChangeOrder === "number" ? c.stateChangeOrder : 0;
      const agentPanes = panesOf(c).filter((p) => p.agent && p.agentStatus);
      if (agentPanes.length > 1)
        for (const p of agentPanes) out.push({ nodeId: p.id, key: nodeKey(host, mux, p.sessionId || p.id), status: normalizeStatus(p.agentStatus), order });
      else if (c.agent || agentPanes.length === 1) {
        const p = agentPanes[0];
        out.push({ nodeId: c.id, key: nodeKey(host, mux, c.sessionId || p?.sessionId || c.id), status: normalizeStatus(c.agentStatus ?? p?.agentStatus), order });
      }
    }
  return out;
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

type Node = AttentionNode & { nodeId: string };

/** What a node's outcome depends on; the same inputs give the same status and markers. */
interface Last {
  status: string;
  order: number;
  viewed: boolean;
  watched: boolean;
  shown: string;
}

const sameMarker = (a: Marker | undefined, b: Marker | undefined) => a === b || (!!a && !!b && a.order === b.order && a.at === b.at);

export class AttentionTracker {
  private state: AttentionState;
  private firstAfterConnect = true;
  private herdr: boolean | undefined;
  private last = new Map<string, Last>();
  private shown: ReadonlyMap<string, string> = new Map();
  /** Node ids in the order the status map was last built from. */
  private ids: readonly string[] = [];
  private walked: { tree: WorkspaceTree | null; nodes: Node[] } | undefined;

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
    const viewed = viewing ? view.onScreen : new Set<string>();
    const watched = viewing ? new Set<string>() : new Set([...view.onScreen, ...view.lastViewedElsewhere]);
    const changed: Node[] = [];
    for (const n of nodes) {
      const l = this.last.get(n.key);
      if (l && l.status === n.status && l.order === n.order && l.viewed === viewed.has(n.key) && l.watched === watched.has(n.key)) continue;
      changed.push(n);
    }
    const previous = this.state.previous;
    const sounds = soundsFor(previous, changed, {
      herdr,
      firstAfterConnect: this.firstAfterConnect,
      onScreenFocused: view.focused ? view.onScreen : new Set(),
      autoSpeakTakesFinish: view.autoSpeak,
    });
    const finished = this.firstAfterConnect ? [] : changed.filter((n) => isFinish(previous.get(n.key), n.status, herdr)).map((n) => n.nodeId);
    this.firstAfterConnect = false;
    const before = changed.map((n) => [this.state.done[n.key], this.state.seen[n.key]] as const);
    const byKey = applyTree(this.state, changed, { herdr, now: this.now(), viewed, watched });
    for (const n of changed)
      this.last.set(n.key, { status: n.status, order: n.order, viewed: viewed.has(n.key), watched: watched.has(n.key), shown: byKey.get(n.key) ?? n.status });
    if (changed.some((n, i) => !sameMarker(before[i][0], this.state.done[n.key]) || !sameMarker(before[i][1], this.state.seen[n.key]))) this.save(this.state);
    this.shown = this.shownFor(nodes, changed);
    return { shown: this.shown, sounds, finished };
  }

  keyOf(tree: WorkspaceTree | null, nodeId: string | undefined): string | undefined {
    return this.nodesOf(tree).find((n) => n.nodeId === nodeId)?.key;
  }

  // the page asks for the key of the node on screen just before it applies the same tree
  private nodesOf(tree: WorkspaceTree | null): Node[] {
    if (this.walked?.tree !== tree) this.walked = { tree, nodes: attentionNodes(this.host, this.mux, tree) };
    return this.walked.nodes;
  }

  /**
   * The nodes have the ids the map was built for: compared in order with the
   * ids of the last build (cheaper than a lookup of each id in the map, the
   * largest item of this walk at 5,000 nodes); any other order rebuilds.
   */
  private sameIds(nodes: readonly Node[], old: ReadonlyMap<string, string>): boolean {
    const ids = this.ids;
    if (ids.length !== nodes.length || old.size !== nodes.length) return false;
    for (let i = 0; i < ids.length; i++) if (ids[i] !== nodes[i]!.nodeId) return false;
    return true;
  }

  // only changed nodes can read differently while the same node ids are there: the last map is copied and they are set
  private shownFor(nodes: readonly Node[], changed: readonly Node[]): ReadonlyMap<string, string> {
    const old = this.shown;
    const read = (n: Node) => this.last.get(n.key)?.shown ?? n.status;
    if (this.sameIds(nodes, old)) {
      const moved = changed.filter((n) => old.get(n.nodeId) !== read(n));
      if (moved.length === 0) return old;
      const next = new Map(old);
      for (const n of moved) next.set(n.nodeId, read(n));
      return next;
    }
    const next = new Map<string, string>();
    for (const n of nodes) next.set(n.nodeId, read(n));
    this.ids = nodes.map((n) => n.nodeId);
    return next;
  }
}
