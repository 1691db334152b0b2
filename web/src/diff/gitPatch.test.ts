import { describe, expect, it } from "vitest";
import { addedFile, parsePatch, unquoteGitName } from "./gitPatch";

const modified = `diff --git a/src/app.ts b/src/app.ts
index 1111111..2222222 100644
--- a/src/app.ts
+++ b/src/app.ts
@@ -10,4 +10,4 @@ export function main() {
 const a = 1;
--- a/looks/like/a/header
+++ b/looks/like/a/header
 const b = 2;
\\ No newline at end of file
diff --git a/with space.md b/with space.md
new file mode 100644
index 0000000..3333333
--- /dev/null
+++ b/with space.md
@@ -0,0 +1 @@
+hello
`;

describe("parsePatch", () => {
  it("numbers rows and keeps content lines that look like headers", () => {
    const [f, g] = parsePatch(modified);
    expect(f).toMatchObject({ path: "src/app.ts", status: "modified", additions: 1, deletions: 1, oldPath: undefined });
    expect(f!.hunks[0]!.rows).toEqual([
      { kind: "ctx", text: "const a = 1;", old: 10, new: 10 },
      { kind: "del", text: "-- a/looks/like/a/header", old: 11 },
      { kind: "add", text: "++ b/looks/like/a/header", new: 11 },
      { kind: "ctx", text: "const b = 2;", old: 12, new: 12 },
    ]);
    expect(g).toMatchObject({ path: "with space.md", status: "added", additions: 1 });
    expect(g!.hunks[0]!.rows).toEqual([{ kind: "add", text: "hello", new: 1 }]);
  });

  it.each([
    [
      "rename with changes",
      `diff --git a/old.txt b/new.txt\nsimilarity index 90%\nrename from old.txt\nrename to new.txt\n--- a/old.txt\n+++ b/new.txt\n@@ -1 +1 @@\n-a\n+b\n`,
      { path: "new.txt", oldPath: "old.txt", status: "renamed", binary: false },
    ],
    ["pure rename", `diff --git a/a b/b\nsimilarity index 100%\nrename from a\nrename to b\n`, { path: "b", oldPath: "a", status: "renamed" }],
    ["deleted", `diff --git a/gone.c b/gone.c\ndeleted file mode 100644\n--- a/gone.c\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-x\n-y\n`, { path: "gone.c", status: "deleted", deletions: 2 }],
    ["binary", `diff --git a/logo.png b/logo.png\nindex 1..2 100644\nBinary files a/logo.png and b/logo.png differ\n`, { path: "logo.png", binary: true, hunks: [] }],
    [
      "quoted odd name",
      `diff --git "a/caf\\303\\251\\t<b>.md" "b/caf\\303\\251\\t<b>.md"\nnew file mode 100644\n--- /dev/null\n+++ "b/caf\\303\\251\\t<b>.md"\n@@ -0,0 +1 @@\n+x\n`,
      { path: "café\t<b>.md", status: "added" },
    ],
    ["mode change only", `diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n`, { path: "run.sh", status: "modified", hunks: [] }],
  ])("%s", (_name, text, want) => {
    const files = parsePatch(text);
    expect(files).toHaveLength(1);
    expect(files[0]).toMatchObject(want);
  });

  it("reads CRLF patches and several hunks, and nothing from garbage", () => {
    const text = "diff --git a/x b/x\r\n--- a/x\r\n+++ b/x\r\n@@ -1 +1 @@\r\n-a\r\n+b\r\n@@ -20,2 +20,3 @@\r\n c\r\n+d\r\n e\r\n";
    const [f] = parsePatch(text);
    expect(f!.hunks.map((h) => h.rows.map((r) => [r.kind, r.old, r.new]))).toEqual([
      [["del", 1, undefined], ["add", undefined, 1]],
      [["ctx", 20, 20], ["add", undefined, 21], ["ctx", 21, 22]],
    ]);
    // a hunk cut short gains no phantom row from the final line break
    expect(parsePatch("diff --git a/x b/x\n@@ -1,3 +1,3 @@\n a\n")[0]!.hunks[0]!.rows).toHaveLength(1);
    expect(parsePatch("not a patch\n@@ nothing @@\n+x")).toEqual([]);
    expect(parsePatch("")).toEqual([]);
  });
});

describe("unquoteGitName and addedFile", () => {
  it.each([
    ["plain.txt", "plain.txt"],
    ['"a\\"b\\\\c"', 'a"b\\c'],
    ['"line\\nbreak"', "line\nbreak"],
    ['"\\346\\227\\245"', "日"],
  ])("%s", (raw, want) => expect(unquoteGitName(raw)).toBe(want));

  it("shows an untracked file as all added lines", () => {
    expect(addedFile("n.txt", "a\nb\n").hunks[0]!.rows).toEqual([
      { kind: "add", text: "a", new: 1 },
      { kind: "add", text: "b", new: 2 },
    ]);
    expect(addedFile("e.txt", "").hunks).toEqual([]);
  });
});
