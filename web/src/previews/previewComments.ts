// The page's side of comments on web previews: which window messages from the
// preview frame count, what they change, and the messages sent back. No DOM
// here beyond comparing the sender with the frame's window.

export const MARKER = "zorviPreviewComment";
export const DRAFT_ID = "__draft";
const MAX_SELECTOR = 2_000;
const MAX_ELEMENT = 200;

export interface Pin {
  id: string;
  visible: boolean;
  x?: number;
  y?: number;
}

export type FrameMessage =
  | { type: "ready"; pageUrl: string }
  | { type: "pins"; pins: Pin[] }
  | ({ type: "pick" } & DraftComment);

export interface Anchor {
  id: string;
  selector: string;
  offsetX: number;
  offsetY: number;
}

/** A comment being written: where it was picked. */
export interface DraftComment {
  pageUrl: string;
  selector: string;
  x: number;
  y: number;
  offsetX: number;
  offsetY: number;
  element: string;
  source: string | null;
  component: string | null;
}

export interface PreviewState {
  ready: boolean;
  pageUrl: string;
  picking: boolean;
  draft: DraftComment | null;
  pins: Record<string, Pin>;
}

export const INITIAL_STATE: PreviewState = { ready: false, pageUrl: "", picking: false, draft: null, pins: {} };

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** An offset inside an element: finite numbers clamped to 0..1, anything else the middle. */
export function clampOffset(v: unknown): number {
  return finite(v) ? Math.min(1, Math.max(0, v)) : 0.5;
}

function parsePins(v: unknown): Pin[] | null {
  if (!Array.isArray(v)) return null;
  const out: Pin[] = [];
  for (const p of v) {
    if (!isObj(p) || typeof p.id !== "string") continue;
    if (p.visible === true && finite(p.x) && finite(p.y)) out.push({ id: p.id, visible: true, x: p.x, y: p.y });
    else out.push({ id: p.id, visible: false });
  }
  return out;
}

/**
 * A window message as the preview understands it, or null: only messages
 * sent by the previewed frame's own window and marked with the number 1
 * count; any other page (or another frame) may post to us too.
 */
export function parseFrameMessage(ev: { source: unknown; data: unknown }, frame: unknown): FrameMessage | null {
  if (frame == null || ev.source !== frame) return null;
  const d = ev.data;
  if (!isObj(d) || d[MARKER] !== 1) return null;
  switch (d.type) {
    case "ready":
      return typeof d.pageUrl === "string" ? { type: "ready", pageUrl: d.pageUrl } : null;
    case "pins": {
      const pins = parsePins(d.pins);
      return pins ? { type: "pins", pins } : null;
    }
    case "pick":
      if (typeof d.selector !== "string" || d.selector.length > MAX_SELECTOR) return null;
      if (!finite(d.x) || !finite(d.y)) return null;
      return {
        type: "pick",
        pageUrl: typeof d.pageUrl === "string" ? d.pageUrl : "",
        selector: d.selector,
        x: d.x,
        y: d.y,
        offsetX: clampOffset(d.offsetX),
        offsetY: clampOffset(d.offsetY),
        element: typeof d.element === "string" ? d.element.slice(0, MAX_ELEMENT) : "",
        source: textOrNull(d.source),
        component: textOrNull(d.component),
      };
    default:
      return null;
  }
}

/** What a frame message does to the preview's state (the same state when it changes nothing). */
export function applyFrameMessage(s: PreviewState, m: FrameMessage): PreviewState {
  switch (m.type) {
    case "ready":
      return { ...s, ready: true, pageUrl: m.pageUrl };
    case "pins":
      return { ...s, pins: Object.fromEntries(m.pins.map((p) => [p.id, p])) };
    case "pick": {
      // a pick while a comment is being written would throw that text away
      if (!s.picking || s.draft) return s;
      const { type: _type, ...draft } = m;
      return { ...s, draft: { ...draft, pageUrl: draft.pageUrl || s.pageUrl } };
    }
  }
}

/** The frame is loading a new document: it is not ready until it says so. */
export function frameLoading(s: PreviewState): PreviewState {
  return { ...s, ready: false, pins: {} };
}

type Out = Record<string, unknown> & { [MARKER]: 1; type: string };

/**
 * "configure": picking and the anchors of the saved comments, plus the one
 * being written. The frame keeps only the first 100 anchors, so the one being
 * written goes first and never falls off.
 */
export function configureMessage(picking: boolean, saved: readonly Anchor[], draft: DraftComment | null): Out {
  const anchor = (id: string, selector: string, x: unknown, y: unknown): Anchor => ({ id, selector, offsetX: clampOffset(x), offsetY: clampOffset(y) });
  const anchors = saved.map((a) => anchor(a.id, a.selector, a.offsetX, a.offsetY));
  if (draft) anchors.unshift(anchor(DRAFT_ID, draft.selector, draft.offsetX, draft.offsetY));
  return { [MARKER]: 1, type: "configure", picking, anchors };
}

export function revealMessage(selector: string): Out {
  return { [MARKER]: 1, type: "reveal", selector };
}

export function pingMessage(): Out {
  return { [MARKER]: 1, type: "ping" };
}
