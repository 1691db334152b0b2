// Path rules of the Files tab and of new worktrees.

function trimTrailing(p: string, sep: string): string {
  let s = p;
  while (s.length > 1 && s.endsWith(sep)) s = s.slice(0, -1);
  return s;
}

const components = (p: string) => p.split("/").filter((c) => c !== "");

/**
 * Where the Files tab opens for a working folder, given the repository root
 * the daemon reported (which may be spelled differently, e.g. a resolved
 * symlink): the root mapped into the folder's own spelling.
 */
export function filesRoot(cwd: string, root: string | null | undefined): string {
  const folder = trimTrailing(cwd, "/");
  if (!root) return folder;
  const r = trimTrailing(root, "/");
  if (folder === r || folder.startsWith(r === "/" ? "/" : `${r}/`)) return r;
  const fc = components(folder);
  const rc = components(r);
  const last = rc[rc.length - 1];
  if (last === undefined) return folder;
  let best = -1;
  let bestLen = 0;
  for (let i = fc.length - 1; i >= 0; i--) {
    if (fc[i] !== last) continue;
    let n = 0;
    while (n <= i && n < rc.length && fc[i - n] === rc[rc.length - 1 - n]) n++;
    if (n >= bestLen) {
      bestLen = n;
      best = i;
    }
  }
  if (best < 0) return folder;
  const prefix = fc.slice(0, best + 1).join("/");
  return folder.startsWith("/") ? `/${prefix}` : prefix;
}

/** A branch name as a folder name. */
export function branchSlug(branch: string): string {
  const s = branch
    .replace(/[^A-Za-z0-9]+/g, "-")
    .toLowerCase()
    .replace(/^-+|-+$/g, "");
  return s === "" ? "worktree" : s;
}

/** The checkout path offered for a typed branch after "prepare". */
export function worktreePath(root: string, repoName: string, branch: string): string {
  const windows = !root.startsWith("/") && !root.startsWith("~") && root.includes("\\");
  const sep = windows ? "\\" : "/";
  let r = root;
  while (r.endsWith("/") || r.endsWith("\\")) r = r.slice(0, -1);
  return `${r}${sep}${repoName}${sep}${branchSlug(branch)}`;
}
