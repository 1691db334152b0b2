// What a terminal attaches to: the choice of multiplexer, session and pane,
// the attachment key and the stream URL.
import { focusedNode, panesOf, type NodeRef, type WorkspaceTree } from "../tree/tree";

export type MuxKind = "tmux" | "herdr";

export interface AttachTarget {
  tabId: string;
  /** "" is this machine. */
  host: string;
  mux: MuxKind;
  tmuxServer?: string;
  muxSession?: string;
  /** Set in control mode: the pane streamed on its own. */
  streamPane?: string;
  hideHerdrSidebar: boolean;
}

export interface ControlPrefs {
  herdrPaneStreams: boolean;
  tmuxPaneStreams: boolean;
  hideHerdrSidebar: boolean;
}

export function muxKindOf(choice: string, tree: WorkspaceTree | null | undefined): MuxKind {
  if (choice.startsWith("herdr:")) return "herdr";
  if (choice === "tmux" || choice.startsWith("tmux:")) return "tmux";
  if (tree?.kind === "tmux" || tree?.kind === "herdr") return tree.kind;
  return "herdr";
}

/**
 * Whether two trees choose the same target for every node: the kind, the
 * capabilities and the tree's own focus are all chooseTarget reads of one.
 */
export function sameTargetTree(a: WorkspaceTree | null, b: WorkspaceTree | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const focusIds = (t: WorkspaceTree) => {
    const n = focusedNode(t);
    return n && [n.group.id, n.child.id, n.pane?.id, herdrPaneOf(n)];
  };
  return a.kind === b.kind && JSON.stringify(a.capabilities) === JSON.stringify(b.capabilities) && JSON.stringify(focusIds(a)) === JSON.stringify(focusIds(b));
}

/** The pane a herdr control stream shows for a node. */
function herdrPaneOf(node: NodeRef): string | undefined {
  if (node.pane) return node.pane.id;
  const panes = panesOf(node.child);
  return (panes.find((p) => p.focused) ?? panes[0])?.id;
}

/** The tmux window id of a child ("session:window"), as tmux addresses it. */
function tmuxWindowOf(node: NodeRef): string {
  return node.child.id;
}

/**
 * Chooses what to attach for a node (or the tree's focus when none is
 * given): mux kind from the host's choice, tmux server, session and, when
 * control mode is on, the stream pane.
 */
export function chooseTarget(
  p: { tabId: string; host: string; muxChoice: string; tree: WorkspaceTree | null; node: NodeRef | null; prefs: ControlPrefs },
): AttachTarget {
  const mux = muxKindOf(p.muxChoice, p.tree);
  // hiding herdr's sidebar is off while herdr control mode is on
  const t: AttachTarget = { tabId: p.tabId, host: p.host, mux, hideHerdrSidebar: p.prefs.hideHerdrSidebar && !p.prefs.herdrPaneStreams };
  if (mux === "tmux" && p.muxChoice.startsWith("tmux:")) t.tmuxServer = p.muxChoice.slice(5);
  const node = p.node ?? focusedNode(p.tree);
  if (mux === "tmux") {
    if (node) t.muxSession = node.group.id;
  } else if (p.muxChoice.startsWith("herdr:")) {
    const name = p.muxChoice.slice(6);
    if (name !== "" && name !== "default") t.muxSession = name;
  }
  if (node && mux === "herdr" && p.prefs.herdrPaneStreams && p.tree?.capabilities?.paneFocus === "exact") {
    const pane = herdrPaneOf(node);
    if (pane) t.streamPane = pane;
  } else if (node && mux === "tmux" && p.prefs.tmuxPaneStreams) {
    t.streamPane = node.pane?.id ?? tmuxWindowOf(node);
  }
  return t;
}

export const isTmuxControl = (t: AttachTarget) => t.mux === "tmux" && !!t.streamPane;
export const isHerdrControl = (t: AttachTarget) => t.mux === "herdr" && !!t.streamPane;

/** One attachment per key; a tmux control stream keeps its key across panes. */
export function attachmentKey(t: AttachTarget): string {
  return JSON.stringify([
    t.tabId,
    t.host,
    t.mux,
    t.tmuxServer ?? "",
    isTmuxControl(t) ? "" : t.muxSession ?? "",
    t.streamPane ? "pane" : "",
  ]);
}

export function muxParam(t: AttachTarget): string {
  if (t.mux === "herdr") return "herdr";
  return t.tmuxServer ? `tmux:${t.tmuxServer}` : "tmux";
}

/** The WebSocket URL of a stream; `pane` and `size` only in control mode. */
export function streamUrl(
  t: AttachTarget,
  pane: string | undefined,
  size: { cols: number; rows: number } | null,
  loc: { protocol: string; host: string } = location,
): string {
  const q = new URLSearchParams();
  q.set("mux", muxParam(t));
  if (pane) {
    q.set("pane", pane);
    if (size) {
      q.set("cols", String(size.cols));
      q.set("rows", String(size.rows));
    }
  } else if (t.mux === "herdr") q.set("hideSidebar", t.hideHerdrSidebar ? "true" : "false");
  if (t.muxSession) q.set("muxSession", t.muxSession);
  if (t.host !== "") q.set("host", t.host);
  return `${loc.protocol === "https:" ? "wss:" : "ws:"}//${loc.host}/gateway/v1/pty?${q.toString()}`;
}

/** The multiplexer focus request for a node (before its terminal shows). */
export function focusRequest(mux: MuxKind, node: NodeRef): Record<string, unknown> {
  if (mux === "herdr") {
    const r: Record<string, unknown> = { workspaceId: node.group.id, tabId: node.child.id };
    if (node.pane) r.paneId = node.pane.id;
    return r;
  }
  const prefix = `${node.group.id}:`;
  const window = node.child.id.startsWith(prefix) ? node.child.id.slice(prefix.length) : node.child.id;
  const r: Record<string, unknown> = { session: node.group.id, window };
  if (node.pane) r.paneId = node.pane.id;
  return r;
}
