// Asking for a preview from anywhere on the page (right panel, palette,
// links) without importing the view that shows it.
export type PreviewKind = "web" | "simulator" | "file" | "diff";

export interface PreviewRequest {
  kind: PreviewKind;
  // The host tab the preview belongs to ("" is this machine).
  host: string;
  // web: the page's URL; simulator: the simulator's id; file: its path;
  // diff: the path of the changed file.
  target: string;
  title?: string;
  /** Ports to forward first when the host is remote: the shown one first,
   * then helper ports (a simulator's). A web address's own port is implied. */
  ports?: number[];
}

const EVENT = "zorvi:preview-request";

export function requestPreview(request: PreviewRequest): void {
  window.dispatchEvent(new CustomEvent<PreviewRequest>(EVENT, { detail: request }));
}

export function onPreviewRequest(handler: (request: PreviewRequest) => void): () => void {
  const listener = (e: Event) => handler((e as CustomEvent<PreviewRequest>).detail);
  window.addEventListener(EVENT, listener);
  return () => window.removeEventListener(EVENT, listener);
}
