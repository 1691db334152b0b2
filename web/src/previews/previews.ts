// Which previews are open: what a request becomes (the address a frame
// shows, the remote ports to forward first), and the few frames kept loaded.
import { baseFor } from "../api/client";
import type { Quote } from "../chat/quotes";
import type { Anchor } from "./previewComments";
import { createStore } from "../storage/store";
import type { PreviewKind, PreviewRequest } from "./previewRequests";

export interface Preview {
  /** The same preview asked for twice has the same id. */
  id: string;
  kind: PreviewKind;
  host: string;
  target: string;
  title: string;
  /** What the frame shows (web and simulator), else "". */
  url: string;
  /** A page its host's daemon serves: framed apart, unable to move the app's page. */
  daemonPage?: boolean;
}

export interface PreviewPlan {
  preview: Preview;
  /** Ports of a remote host to forward before the preview may show. */
  forward: number[];
}

/** Web and simulator previews live in frames; only the last few stay loaded. */
export const KEEP_LOADED = 3;

const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]", "::1"]);

const isFramed = (kind: PreviewKind) => kind === "web" || kind === "simulator";

const validPort = (p: unknown): p is number => typeof p === "number" && Number.isInteger(p) && p > 0 && p < 65_536;

function defaultPort(u: URL): number {
  return u.port !== "" ? Number(u.port) : u.protocol === "https:" ? 443 : 80;
}

/**
 * What a request becomes, or null when it cannot be shown: a web address
 * other than http or https would run in the page's own origin. A loopback
 * address of a remote host means that host's loopback, reached through a
 * forward of the same port on this machine. Pages a daemon serves are shown
 * on `daemonOrigin`, the origin kept for them apart from the app's.
 */
export function planPreview(req: PreviewRequest, origin: string, daemonOrigin: string | null = null): PreviewPlan | null {
  const id = `${req.kind}|${req.host}|${req.target}`;
  const extra = (req.ports ?? []).filter(validPort);
  const make = (url: string, forward: number[], title: string): PreviewPlan => ({
    preview: { id, kind: req.kind, host: req.host, target: req.target, title: req.title || title, url },
    forward: req.host === "" ? [] : [...new Set(forward)],
  });
  switch (req.kind) {
    case "web": {
      let u: URL;
      try {
        u = new URL(req.target, origin);
      } catch {
        return null;
      }
      if (u.protocol !== "http:" && u.protocol !== "https:") return null;
      if (req.host === "" || !LOOPBACK.has(u.hostname)) return make(u.href, [], u.host);
      const port = defaultPort(u);
      const shown = `http://localhost:${port}${u.pathname}${u.search}${u.hash}`;
      return make(shown, [port, ...extra.filter((p) => p !== port)], `localhost:${port}`);
    }
    case "simulator": {
      if (req.target === "") return null;
      const [port, ...helpers] = extra;
      if (port !== undefined) return make(`http://localhost:${port}/`, [port, ...helpers], req.target);
      // a streamed simulator is shown by the host's daemon itself
      const plan = make(`${daemonOrigin ?? origin}${baseFor(req.host)}/zeri/?sim=${encodeURIComponent(req.target)}`, [], req.target);
      plan.preview.daemonPage = true;
      return plan;
    }
    case "file":
    case "diff":
      return req.target === "" ? null : make("", [], req.target.split("/").filter(Boolean).at(-1) ?? req.target);
  }
}

export interface PreviewsState {
  /** Framed previews kept loaded, most recent first. */
  loaded: Preview[];
  /** The one on screen, or null when the preview is closed. */
  current: Preview | null;
  /** The preview shown beside the center rather than over it. */
  split: boolean;
}

export function showPreview(s: PreviewsState, p: Preview): PreviewsState {
  if (!isFramed(p.kind)) return { ...s, current: p };
  const loaded = [p, ...s.loaded.filter((x) => x.id !== p.id)].slice(0, KEEP_LOADED);
  return { ...s, loaded, current: p };
}

/** Closing hides the preview; its frame stays loaded for the next time. */
export function closePreview(s: PreviewsState): PreviewsState {
  return s.current ? { ...s, current: null } : s;
}

/** Forgets a preview altogether (its frame is unloaded). */
export function dropPreview(s: PreviewsState, id: string): PreviewsState {
  return {
    ...s,
    loaded: s.loaded.filter((x) => x.id !== id),
    current: s.current?.id === id ? null : s.current,
  };
}

/** Shown again: the most recent preview that is still loaded. */
export function reopenPreview(s: PreviewsState): PreviewsState {
  return s.current || s.loaded.length === 0 ? s : { ...s, current: s.loaded[0]! };
}

/** The page's previews, for the views that list or toggle them. */
export const previewsState = createStore<PreviewsState>({ loaded: [], current: null, split: false });

/**
 * Opens a preview's address in the browser instead, forwarding a remote
 * host's ports first like the preview would. Answers the error text on failure.
 */
export async function openOutside(
  req: PreviewRequest,
  forward: (host: string, ports: number[]) => Promise<unknown>,
  open: (url: string) => void,
  origin: string,
  daemonOrigin: string | null = null,
): Promise<"badAddress" | null> {
  const plan = planPreview(req, origin, daemonOrigin);
  if (!plan || plan.preview.url === "") return "badAddress";
  if (plan.forward.length > 0) await forward(req.host, plan.forward);
  open(plan.preview.url);
  return null;
}

/** The saved comments of one page, numbered by their place among all quotes. */
export function pageComments(quotes: readonly Quote[], pageUrl: string): Array<{ n: number; quote: Quote; anchor: Anchor }> {
  const out: Array<{ n: number; quote: Quote; anchor: Anchor }> = [];
  quotes.forEach((q, i) => {
    const p = q.preview;
    if (!p || pageUrl === "" || p.pageUrl !== pageUrl) return;
    out.push({ n: i + 1, quote: q, anchor: { id: q.id, selector: p.selector, offsetX: p.offsetX ?? 0.5, offsetY: p.offsetY ?? 0.5 } });
  });
  return out;
}
