// Attention: which agents finished while the user looked elsewhere, and the
// notification sounds that go with status changes.
import { isRecord, KEYS, readJSON, writeJSON } from "../storage/storage";
import { getSoundEnabled } from "./soundPrefs";

export const MARKER_TTL_MS = 604_800_000;

export interface Marker {
  order: number;
  at: number;
}
export type Markers = Record<string, Marker>;

export interface AttentionNode {
  key: string;
  status: string;
  order: number;
}

export function nodeKey(host: string, mux: string, sessionOrId: string): string {
  return `${host}|${mux}|${sessionOrId}`;
}

/** Markers from storage, without malformed and week-old ones. */
export function readMarkers(raw: unknown, now: number): Markers {
  const out: Markers = {};
  if (!isRecord(raw)) return out;
  for (const [k, v] of Object.entries(raw)) {
    if (!isRecord(v) || typeof v.order !== "number" || typeof v.at !== "number") continue;
    if (now - v.at > MARKER_TTL_MS) continue;
    out[k] = { order: v.order, at: v.at };
  }
  return out;
}

export interface AttentionState {
  done: Markers;
  seen: Markers;
  /** Last raw status per node key, per host and mux, to tell changes. */
  previous: Map<string, string>;
}

export interface TreeContext {
  herdr: boolean;
  now: number;
  /** On screen in the active tab while the page is visible and focused. */
  viewed: ReadonlySet<string>;
  /**
   * herdr only tells a finish by a node's own watch: nodes on screen while the
   * page was in the background, or a background tab's last viewed nodes.
   */
  watched: ReadonlySet<string>;
}

const busy = (s: string | undefined) => s === "working" || s === "blocked";

/** Applies one tree update; returns the status each node reads as. */
export function applyTree(state: AttentionState, nodes: readonly AttentionNode[], ctx: TreeContext): Map<string, string> {
  const shown = new Map<string, string>();
  for (const n of nodes) {
    const prev = state.previous.get(n.key);
    state.previous.set(n.key, n.status);
    const viewed = ctx.viewed.has(n.key);
    const finished = busy(prev) && n.status === "idle" && (!ctx.herdr || ctx.watched.has(n.key));
    if (finished && !viewed) state.done[n.key] = { order: n.order, at: ctx.now };

    const seen = state.seen[n.key];
    if (n.status === "done") {
      if (viewed || (seen && n.order <= seen.order)) {
        if (viewed) {
          state.seen[n.key] = { order: Math.max(n.order, seen?.order ?? n.order), at: ctx.now };
          delete state.done[n.key];
        }
        shown.set(n.key, "idle");
      } else {
        state.done[n.key] = { order: n.order, at: ctx.now };
        delete state.seen[n.key];
        shown.set(n.key, "done");
      }
      continue;
    }
    if (seen && n.order > seen.order) delete state.seen[n.key];
    if (busy(n.status)) {
      delete state.done[n.key];
      shown.set(n.key, n.status);
      continue;
    }
    const marker = state.done[n.key];
    if (marker && (viewed || n.order > marker.order)) delete state.done[n.key];
    else if (marker) {
      shown.set(n.key, "done");
      continue;
    }
    shown.set(n.key, n.status);
  }
  return shown;
}

export type Sound = "request" | "done";
export const SOUND_FILES: Record<Sound, string> = { request: "/sounds/request.mp3", done: "/sounds/done.mp3" };

export interface SoundContext {
  herdr: boolean;
  /** The first tree since the stream (re)connected. */
  firstAfterConnect: boolean;
  /** On screen in the active tab while the page has the focus. */
  onScreenFocused: ReadonlySet<string>;
  /** Read-aloud after each turn takes the place of the finish sound. */
  autoSpeakTakesFinish: boolean;
}

/** A status change that ends an agent's turn: to "done", or on a tree that is not herdr's from busy to "idle". */
export function isFinish(prev: string | undefined, status: string, herdr: boolean): boolean {
  if (prev === undefined || prev === status) return false;
  return status === "done" || (!herdr && busy(prev) && status === "idle");
}

/** The sounds a tree asks for (each at most once), given the statuses of the previous tree of its stream. */
export function soundsFor(previous: ReadonlyMap<string, string>, nodes: readonly AttentionNode[], ctx: SoundContext): Sound[] {
  if (ctx.firstAfterConnect) return [];
  const out: Sound[] = [];
  for (const n of nodes) {
    const prev = previous.get(n.key);
    if (prev === undefined || prev === n.status) continue;
    if (n.status === "blocked") {
      out.push("request");
      continue;
    }
    if (isFinish(prev, n.status, ctx.herdr) && !ctx.autoSpeakTakesFinish && !ctx.onScreenFocused.has(n.key)) out.push("done");
  }
  return [...new Set(out)];
}

const players = new Map<string, HTMLAudioElement>();
const cachedAudio = (src: string) => {
  let a = players.get(src);
  if (!a) players.set(src, (a = new Audio(src)));
  return a;
};

/** Plays from the start; a sound that cannot play is not worth a message. */
export function playSound(s: Sound, make: (src: string) => HTMLAudioElement = cachedAudio): void {
  if (!getSoundEnabled()) return;
  try {
    const a = make(SOUND_FILES[s]);
    a.currentTime = 0;
    void a.play().catch(() => undefined);
  } catch {
    // no audio here
  }
}

export function loadAttention(now: number): AttentionState {
  // another tracker of this page may hold markers not yet written
  flushAttention();
  return { done: readMarkers(readJSON(KEYS.attention), now), seen: readMarkers(readJSON(KEYS.attentionSeen), now), previous: new Map() };
}

/**
 * Markers are written at most once per this gap: a busy host moves agents
 * several times a second, and each write serializes every marker (and, in the
 * desktop app, is mirrored to the shell). A page about to go away or into the
 * background writes at once.
 */
export const MARKER_WRITE_GAP_MS = 1_000;

const writer = {
  pending: null as AttentionState | null,
  timer: undefined as ReturnType<typeof setTimeout> | undefined,
  lastWrite: -Infinity,
  listening: false,
};

function listenForHide(): void {
  if (writer.listening || typeof window === "undefined" || typeof document === "undefined") return;
  writer.listening = true;
  window.addEventListener("pagehide", flushAttention);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") flushAttention();
  });
}

/** Writes the markers in the next write slot (the last state handed in wins: it is what storage would hold by then). */
export function saveAttention(s: AttentionState): void {
  writer.pending = s;
  if (writer.timer !== undefined) return;
  listenForHide();
  writer.timer = setTimeout(flushAttention, Math.max(0, writer.lastWrite + MARKER_WRITE_GAP_MS - Date.now()));
}

/** Writes markers waiting for their slot now. */
export function flushAttention(): void {
  if (writer.timer !== undefined) clearTimeout(writer.timer);
  writer.timer = undefined;
  const s = writer.pending;
  writer.pending = null;
  if (!s) return;
  writer.lastWrite = Date.now();
  writeJSON(KEYS.attention, s.done);
  writeJSON(KEYS.attentionSeen, s.seen);
}

export interface LastViewed {
  host: string;
  mux: string;
  ids: string[];
}

export function readLastViewed(): LastViewed | null {
  const v = readJSON(KEYS.attentionLastViewed);
  if (!isRecord(v) || typeof v.host !== "string" || typeof v.mux !== "string" || !Array.isArray(v.ids)) return null;
  return { host: v.host, mux: v.mux, ids: v.ids.filter((x): x is string => typeof x === "string").slice(0, 256) };
}

export function writeLastViewed(v: LastViewed): void {
  writeJSON(KEYS.attentionLastViewed, v);
}
