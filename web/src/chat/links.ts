// Links from agent output open only when they are plain web addresses.
export function safeHref(href: string | undefined | null): string | null {
  if (!href) return null;
  try {
    const u = new URL(href);
    return u.protocol === "http:" || u.protocol === "https:" ? u.toString() : null;
  } catch {
    return null;
  }
}

/**
 * The absolute path a Markdown link or image names on the agent's machine
 * ("/…" or "file:///…"), which the page reads through the daemon; else null.
 */
export function localFilePath(href: string | undefined | null): string | null {
  if (!href) return null;
  if (href.startsWith("/") && !href.startsWith("//")) return decodePath(href);
  if (!/^file:\/\//i.test(href)) return null;
  try {
    const u = new URL(href);
    return u.host === "" || u.host === "localhost" ? decodePath(u.pathname) : null;
  } catch {
    return null;
  }
}

function decodePath(p: string): string | null {
  let out: string;
  try {
    out = decodeURIComponent(p);
  } catch {
    out = p;
  }
  return out.includes("\0") ? null : out;
}
