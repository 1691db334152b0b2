// Follows one host's trees: which status each agent reads as, which sounds
// to play, and what this page has on screen for other tabs to know.
import { applyTree, isFinish, loadAttention, nodeKey, saveAttention, soundsFor, type AttentionNode, type AttentionState, type Sound } from "./attention";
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

export class AttentionTracker {
  private state: AttentionState;
  private firstAfterConnect = true;
  private saved = "";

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
   */
  update(tree: WorkspaceTree | null, view: PageView): { shown: Map<string, string>; sounds: Sound[]; finished: string[] } {
    const nodes = attentionNodes(this.host, this.mux, tree);
    const herdr = tree?.kind === "herdr";
    const viewing = view.visible && view.focused;
    const viewed = viewing ? view.onScreen : new Set<string>();
    const watched = viewing ? new Set<string>() : new Set([...view.onScreen, ...view.lastViewedElsewhere]);
    const previous = new Map(this.state.previous);
    const sounds = soundsFor(previous, nodes, {
      herdr,
      firstAfterConnect: this.firstAfterConnect,
      onScreenFocused: view.focused ? view.onScreen : new Set(),
      autoSpeakTakesFinish: view.autoSpeak,
    });
    const finished = this.firstAfterConnect ? [] : nodes.filter((n) => isFinish(previous.get(n.key), n.status, herdr)).map((n) => n.nodeId);
    this.firstAfterConnect = false;
    const byKey = applyTree(this.state, nodes, { herdr, now: this.now(), viewed, watched });
    // most trees change no marker: storage is written only when one did
    const marks = JSON.stringify([this.state.done, this.state.seen]);
    if (marks !== this.saved) {
      this.saved = marks;
      this.save(this.state);
    }
    const shown = new Map<string, string>();
    for (const n of nodes) shown.set(n.nodeId, byKey.get(n.key) ?? n.status);
    return { shown, sounds, finished };
  }

  keyOf(tree: WorkspaceTree | null, nodeId: string | undefined): string | undefined {
    return attentionNodes(this.host, this.mux, tree).find((n) => n.nodeId === nodeId)?.key;
  }
}
