// Text typed into a terminal on the user's behalf: paths are escaped for a
// POSIX shell, so a file name can never run as a command.

const SAFE = /[A-Za-z0-9_@%+=:,./-]/;

/** Backslash before every ASCII character that a shell could read as syntax. */
export function escapePath(path: string): string {
  let out = "";
  for (const ch of path) {
    if (ch.codePointAt(0)! < 0x80 && !SAFE.test(ch)) out += "\\";
    out += ch;
  }
  return out;
}

/** Uploaded paths as pasted: escaped, space-separated, one trailing space. */
export function pasteForPaths(paths: string[]): string {
  return paths.map(escapePath).join(" ") + " ";
}

/** A path dragged from the Files tab: "@path " with the path escaped too. */
export function atPathPaste(path: string): string {
  const p = path.startsWith("@") ? path.slice(1) : path;
  return `@${escapePath(p)} `;
}
