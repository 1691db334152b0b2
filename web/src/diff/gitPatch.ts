// Git's unified patches read into files, hunks and numbered rows, so that a
// view can show them and a selection can name its lines.

export type FileStatus = "added" | "deleted" | "modified" | "renamed" | "copied" | "untracked";

export interface Row {
  kind: "add" | "del" | "ctx";
  text: string;
  /** Line number on the old side (deleted and context rows). */
  old?: number;
  /** Line number on the new side (added and context rows). */
  new?: number;
}

export interface Hunk {
  header: string;
  rows: Row[];
}

export interface FilePatch {
  path: string;
  oldPath?: string;
  status: FileStatus;
  binary: boolean;
  hunks: Hunk[];
  additions: number;
  deletions: number;
}

const ESCAPES: Record<string, number> = { a: 7, b: 8, t: 9, n: 10, v: 11, f: 12, r: 13, '"': 34, "\\": 92 };

/** A name git wrote in C quotes (for odd bytes), else the text itself. */
export function unquoteGitName(s: string): string {
  if (!(s.length >= 2 && s.startsWith('"') && s.endsWith('"'))) return s;
  const bytes: number[] = [];
  const body = s.slice(1, -1);
  for (let i = 0; i < body.length; i++) {
    const c = body[i]!;
    if (c !== "\\") {
      bytes.push(...new TextEncoder().encode(c));
      continue;
    }
    const n = body[i + 1] ?? "";
    const oct = /^[0-7]{3}/.exec(body.slice(i + 1));
    if (oct) {
      bytes.push(parseInt(oct[0], 8) & 0xff);
      i += 3;
    } else if (n in ESCAPES) {
      bytes.push(ESCAPES[n]!);
      i += 1;
    } else bytes.push(92);
  }
  return new TextDecoder().decode(new Uint8Array(bytes));
}

/** The path of a "--- a/x" or "+++ b/x" line, or null for /dev/null. */
function sidePath(rest: string): string | null {
  const name = unquoteGitName(rest.replace(/\t$/, ""));
  if (name === "/dev/null") return null;
  return name.replace(/^[ab]\//, "");
}

/** The two names of "diff --git a/x b/y": exact when quoted or when both halves match. */
function headerNames(rest: string): { a: string; b: string } | null {
  const quoted = /^("(?:[^"\\]|\\.)*"|\S+) ("(?:[^"\\]|\\.)*"|\S+)$/.exec(rest);
  if (quoted && (rest.startsWith('"') || rest.endsWith('"')))
    return { a: unquoteGitName(quoted[1]!).replace(/^a\//, ""), b: unquoteGitName(quoted[2]!).replace(/^b\//, "") };
  // unquoted names may hold spaces: a rename-free header has two equal halves
  const half = (rest.length - 1) / 2;
  if (Number.isInteger(half) && rest.startsWith("a/") && rest.slice(half + 1).startsWith("b/") && rest.slice(2, half) === rest.slice(half + 3))
    return { a: rest.slice(2, half), b: rest.slice(half + 3) };
  if (quoted) return { a: quoted[1]!.replace(/^a\//, ""), b: quoted[2]!.replace(/^b\//, "") };
  return null;
}

const HUNK = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/;

export function parsePatch(text: string): FilePatch[] {
  const files: FilePatch[] = [];
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  // the final line break ends the last line; it starts no empty one
  if (lines.at(-1) === "") lines.pop();
  let file: FilePatch | null = null;
  let hunk: Hunk | null = null;
  let oldLeft = 0;
  let newLeft = 0;
  let oldNo = 0;
  let newNo = 0;

  for (const line of lines) {
    if (hunk && (oldLeft > 0 || newLeft > 0)) {
      // inside a hunk every line is content, even one that looks like a header
      const mark = line[0];
      const body = line.slice(1);
      if (mark === "+") {
        hunk.rows.push({ kind: "add", text: body, new: newNo++ });
        newLeft--;
        file!.additions++;
        continue;
      }
      if (mark === "-") {
        hunk.rows.push({ kind: "del", text: body, old: oldNo++ });
        oldLeft--;
        file!.deletions++;
        continue;
      }
      if (mark === " " || line === "") {
        hunk.rows.push({ kind: "ctx", text: body, old: oldNo++, new: newNo++ });
        oldLeft--;
        newLeft--;
        continue;
      }
      if (mark === "\\") continue;
      // a truncated hunk: fall through and read the line as a header
      oldLeft = newLeft = 0;
    }
    if (line.startsWith("\\")) continue; // "\ No newline at end of file" after the last row
    if (line.startsWith("diff --git ")) {
      const names = headerNames(line.slice(11));
      file = { path: names?.b ?? "", oldPath: undefined, status: "modified", binary: false, hunks: [], additions: 0, deletions: 0 };
      if (names && names.a !== names.b) file.oldPath = names.a;
      files.push(file);
      hunk = null;
      continue;
    }
    if (!file) continue;
    const h = HUNK.exec(line);
    if (h) {
      oldNo = Number(h[1]);
      newNo = Number(h[3]);
      oldLeft = h[2] === undefined ? 1 : Number(h[2]);
      newLeft = h[4] === undefined ? 1 : Number(h[4]);
      hunk = { header: line, rows: [] };
      file.hunks.push(hunk);
      continue;
    }
    if (hunk) continue;
    if (line.startsWith("new file mode")) file.status = "added";
    else if (line.startsWith("deleted file mode")) file.status = "deleted";
    else if (line.startsWith("rename from ")) {
      file.status = "renamed";
      file.oldPath = unquoteGitName(line.slice(12));
    } else if (line.startsWith("rename to ")) file.path = unquoteGitName(line.slice(10));
    else if (line.startsWith("copy from ")) {
      file.status = "copied";
      file.oldPath = unquoteGitName(line.slice(10));
    } else if (line.startsWith("copy to ")) file.path = unquoteGitName(line.slice(8));
    else if (line.startsWith("Binary files ") || line === "GIT binary patch") file.binary = true;
    else if (line.startsWith("--- ")) {
      const p = sidePath(line.slice(4));
      if (p === null) file.status = "added";
      else if (file.status !== "renamed" && file.status !== "copied") file.oldPath = p === file.path ? undefined : p;
    } else if (line.startsWith("+++ ")) {
      const p = sidePath(line.slice(4));
      if (p === null) {
        file.status = "deleted";
        if (file.oldPath) file.path = file.oldPath;
        file.oldPath = undefined;
      } else file.path = p;
    }
  }
  for (const f of files) if (f.status === "added" || f.status === "deleted" || f.status === "modified") f.oldPath = f.oldPath === f.path ? undefined : f.oldPath;
  return files;
}

/** Rows of a new file's whole text, as an untracked file is shown. */
export function addedFile(path: string, text: string): FilePatch {
  const lines = text.endsWith("\n") ? text.slice(0, -1).split("\n") : text.split("\n");
  const rows: Row[] = text === "" ? [] : lines.map((l, i) => ({ kind: "add", text: l, new: i + 1 }));
  return { path, status: "untracked", binary: false, hunks: rows.length ? [{ header: `@@ -0,0 +1,${rows.length} @@`, rows }] : [], additions: rows.length, deletions: 0 };
}

/** An untracked file before its text is read: listed, with nothing to show yet. */
export function untrackedFile(path: string): FilePatch {
  return { path, status: "untracked", binary: false, hunks: [], additions: 0, deletions: 0 };
}
