import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parsePatch } from "../diff/gitPatch";

import { codeQuote } from "./codeComments";
import { appendQuote, conversationKey, onQuotesChanged } from "./quoteFeed";
import { readStoredQuotes } from "./conversations";
import { composeMessage } from "./quotes";

const [file] = parsePatch(`diff --git a/src/relay.ts b/src/relay.ts
--- a/src/relay.ts
+++ b/src/relay.ts
@@ -3,2 +3,2 @@
 keep();
-oldCall();
+newCall();
`);
const rows = file!.hunks[0]!.rows;

describe("code comments", () => {
  it.each([
    ["a deleted row names the old side", [rows[1]!], { section: "staged" } as const, "File: src/relay.ts:old 4\nDiff: staged changes\n```diff\n-oldCall();\n```", { start: 4, end: 4 }],
    ["a range across both sides", rows, { section: "unstaged" } as const, "File: src/relay.ts:3-4\nDiff: unstaged changes\n```diff\n keep();\n-oldCall();\n+newCall();\n```", { start: 3, end: 4 }],
    ["rows of a commit carry its ref", [rows[2]!], { section: "commit", ref: "0123456789abcdef" } as const, "File: src/relay.ts:4\nDiff: commit 01234567\n```diff\n+newCall();\n```", { start: 4, end: 4, ref: "0123456789abcdef" }],
    ["a whole file is fenced with its language", [rows[0]!], { section: "file", language: "typescript" } as const, "File: src/relay.ts:3\n```typescript\nkeep();\n```", { start: 3, end: 3 }],
  ])("%s", (_name, sel, from, text, code) => {
    const q = codeQuote(file!, sel, from, "why?", "/gateway/v1/diff/d1/");
    expect(q.quote).toBe(text);
    expect(q.code).toMatchObject({ path: "src/relay.ts", section: from.section, diffUrl: "/gateway/v1/diff/d1/", ...code });
  });

  it("becomes a numbered, quoted block of the sent message", () => {
    const q = codeQuote(file!, [rows[2]!], { section: "unstaged" }, "Rename this");
    expect(composeMessage([q], "thanks")).toBe(
      "Code comment 1\n> File: src/relay.ts:4\n> Diff: unstaged changes\n> ```diff\n> +newCall();\n> ```\nRename this\n\nthanks",
    );
  });
});

describe("handing quotes to the composer", () => {
  const mem = new Map<string, string>();
  beforeEach(() =>
    vi.stubGlobal("localStorage", { getItem: (k: string) => mem.get(k) ?? null, setItem: (k: string, v: string) => void mem.set(k, v), removeItem: (k: string) => void mem.delete(k), keys: () => [...mem.keys()] }),
  );
  afterEach(() => {
    vi.unstubAllGlobals();
    mem.clear();
  });

  it("appends to the conversation's stored list and tells listeners which one", () => {
    const key = conversationKey("dev@box", "tmux", "claude", "s1");
    const heard: number[] = [];
    const off = onQuotesChanged(key, (list) => heard.push(list.length));
    appendQuote(key, codeQuote(file!, [rows[0]!], { section: "staged" }, "a"));
    appendQuote(key, codeQuote(file!, [rows[2]!], { section: "staged" }, "b"));
    off();
    expect(readStoredQuotes(key).map((q) => q.comment)).toEqual(["a", "b"]);
    expect(readStoredQuotes(conversationKey("", "tmux", "claude", "s1"))).toEqual([]);
    expect(heard).toEqual([1, 2]);
  });
});
