// Where pages that a host daemon serves are shown. The desktop's web server
// gives them an origin of their own, apart from the app's, so that a page
// from a remote host cannot reach the app, its commands or the other hosts.
// A page served by a daemon directly has no such origin: there the daemon
// already is the page's own origin.

export const PREVIEW_ORIGIN_PATH = "/desktop/preview-origin";

/** The origin an answer of the route names, or null when it names none apart from `own`. */
export function parsePreviewOrigin(body: unknown, own: string): string | null {
  if (typeof body !== "object" || body === null) return null;
  const origin = (body as { origin?: unknown }).origin;
  if (typeof origin !== "string") return null;
  let u: URL;
  try {
    u = new URL(origin);
  } catch {
    return null;
  }
  if ((u.protocol !== "http:" && u.protocol !== "https:") || u.origin === own) return null;
  return u.origin;
}

let asked: Promise<string | null> | null = null;

/** Asked once per page; null when the page's server has no origin for previews. */
export function previewOrigin(fetchFn: typeof fetch = globalThis.fetch): Promise<string | null> {
  asked ??= fetchFn(PREVIEW_ORIGIN_PATH, { cache: "no-store" })
    .then((r) => (r.ok ? r.json() : null))
    .then((body: unknown) => parsePreviewOrigin(body, location.origin))
    .catch(() => null);
  return asked;
}
