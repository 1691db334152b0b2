// Attention for every open host tab at once: each tab's event stream has its
// own tracker, so a finish on a host that is not on screen still marks the
// agent and plays its sound. Views read the statuses from here.
import type { WorkspaceTree } from "../tree/tree";
import { playSound, readLastViewed, writeLastViewed, type Sound } from "./attention";
import { AttentionTracker } from "./attentionTracker";

export interface TreeSource {
  readonly tree: WorkspaceTree | null;
  onTree(fn: (t: WorkspaceTree) => void): () => void;
  onOpen(fn: () => void): () => void;
}

export interface HubDeps {
  stream: (host: string, mux: string) => TreeSource;
  play: (s: Sound) => void;
  page: () => { visible: boolean; focused: boolean };
  /** Read-aloud after each turn is on and can speak. */
  autoSpeak: () => boolean;
  tracker: (host: string, mux: string) => AttentionTracker;
}

export interface Finish {
  host: string;
  mux: string;
  nodeId: string;
  tree: WorkspaceTree;
}

interface Followed {
  host: string;
  mux: string;
  source: TreeSource;
  tracker: AttentionTracker;
  tree: WorkspaceTree | null;
  shown: ReadonlyMap<string, string>;
  off: () => void;
}

const EMPTY: ReadonlyMap<string, string> = new Map();
const scope = (host: string, mux: string) => `${host}|${mux}`;

export class AttentionHub {
  private followed = new Map<string, Followed>();
  private active = { host: "", mux: "", nodeId: undefined as string | undefined };
  private listeners = new Set<() => void>();
  private finishListeners = new Set<(f: Finish) => void>();

  constructor(private readonly deps: HubDeps) {}

  /** Follows exactly these hosts and muxes (the open host tabs). */
  follow(list: readonly { host: string; mux: string }[]): void {
    const want = new Map(list.map((x) => [scope(x.host, x.mux), x]));
    for (const [k, f] of this.followed)
      if (!want.has(k) || this.deps.stream(f.host, f.mux) !== f.source) {
        f.off();
        this.followed.delete(k);
      }
    for (const [k, x] of want) {
      if (this.followed.has(k)) continue;
      const source = this.deps.stream(x.host, x.mux);
      const f: Followed = { host: x.host, mux: x.mux, source, tracker: this.deps.tracker(x.host, x.mux), tree: null, shown: EMPTY, off: () => undefined };
      this.followed.set(k, f);
      const offOpen = source.onOpen(() => f.tracker.reconnected());
      const offTree = source.onTree((t) => this.apply(f, t));
      f.off = () => {
        offOpen();
        offTree();
      };
    }
  }

  /** What is on screen: the active host and mux and the node shown. */
  setActive(host: string, mux: string, nodeId: string | undefined): void {
    const a = this.active;
    if (a.host === host && a.mux === mux && a.nodeId === nodeId) return;
    this.active = { host, mux, nodeId };
    this.pageChanged();
  }

  /** Focus or visibility changed: the active tree is read again with the new view. */
  pageChanged(): void {
    const f = this.followed.get(scope(this.active.host, this.active.mux));
    if (f?.tree) this.apply(f, f.tree);
  }

  shown(host: string, mux: string): ReadonlyMap<string, string> {
    return this.followed.get(scope(host, mux))?.shown ?? EMPTY;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  /** Turns that end on the active host and mux. */
  onFinish(fn: (f: Finish) => void): () => void {
    this.finishListeners.add(fn);
    return () => this.finishListeners.delete(fn);
  }

  private apply(f: Followed, tree: WorkspaceTree): void {
    f.tree = tree;
    const isActive = f.host === this.active.host && f.mux === this.active.mux;
    const key = isActive ? f.tracker.keyOf(tree, this.active.nodeId) : undefined;
    const { visible, focused } = this.deps.page();
    const ids = key ? [key] : [];
    const last = readLastViewed();
    if (isActive && visible && focused && (last?.host !== f.host || last.mux !== f.mux || last.ids.join("\n") !== ids.join("\n")))
      writeLastViewed({ host: f.host, mux: f.mux, ids });
    const elsewhere = new Set(last && last.host === f.host && last.mux === f.mux ? last.ids : []);
    const speaks = isActive && this.deps.autoSpeak();
    const r = f.tracker.update(tree, { onScreen: new Set(ids), visible, focused, lastViewedElsewhere: elsewhere, autoSpeak: speaks });
    f.shown = r.shown;
    for (const s of r.sounds) this.deps.play(s);
    if (isActive) for (const nodeId of r.finished) for (const fn of [...this.finishListeners]) fn({ host: f.host, mux: f.mux, nodeId, tree });
    for (const fn of [...this.listeners]) fn();
  }
}

export function browserPage(): { visible: boolean; focused: boolean } {
  return { visible: document.visibilityState === "visible", focused: document.hasFocus() };
}

export const defaultHubDeps = (streams: { get(host: string, mux: string): TreeSource }, autoSpeak: () => boolean): HubDeps => ({
  stream: (h, m) => streams.get(h, m),
  play: (s) => playSound(s),
  page: browserPage,
  autoSpeak,
  tracker: (h, m) => new AttentionTracker(h, m),
});
