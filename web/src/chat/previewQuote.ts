// The quoted text of a comment on a web preview: what the agent is told about
// the picked element. Everything here came from the previewed page, so it is
// cut and cleaned before it becomes part of a message.

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
// eslint-disable-next-line no-control-regex
const CONTROL_ALL = /[\u0000-\u001f\u007f-\u009f]/g;

/**
 * A source location fit to quote, or null: addresses become their path, the
 * dev server's "/@fs/" prefix goes, a trailing ":line" or ":line:column" stays.
 */
export function cleanSource(raw: unknown): string | null {
  if (typeof raw !== "string" || raw === "" || raw.length > 1_000 || CONTROL.test(raw)) return null;
  if (/^\s*(data|javascript):/i.test(raw)) return null;
  const m = /^(.*?)(:\d+(?::\d+)?)?$/.exec(raw)!;
  let path = m[1] ?? "";
  const position = m[2] ?? "";
  if (/^(https?|file):/i.test(path)) {
    try {
      path = new URL(path).pathname;
    } catch {
      return null;
    }
    try {
      path = decodeURIComponent(path);
    } catch {
      // keep the encoded form
    }
    if (CONTROL.test(path)) return null;
  }
  if (path.startsWith("/@fs/")) path = path.slice(4);
  if (path === "") return null;
  return (path + position).slice(0, 500);
}

/** A page address without its query and fragment. */
export function pageAddress(url: string): string {
  try {
    const u = new URL(url);
    u.search = "";
    u.hash = "";
    return u.href;
  } catch {
    return url.split(/[?#]/, 1)[0] ?? "";
  }
}

export interface PickedElement {
  pageUrl: string;
  selector: string;
  element: string;
  source?: unknown;
  component?: unknown;
}

export function previewQuoteText(p: PickedElement): string {
  const source = cleanSource(p.source);
  const component = typeof p.component === "string" ? p.component.replace(CONTROL_ALL, "").slice(0, 100) : "";
  const lines: string[] = [];
  if (source) lines.push(`Source: ${source}`);
  lines.push(`Element: ${p.element}`);
  if (component) lines.push(`Component: ${component}`);
  lines.push(`DOM selector: ${p.selector}`);
  lines.push(`Web preview: ${pageAddress(p.pageUrl)}`);
  return lines.join("\n");
}
