import { describe, expect, it } from "vitest";
import { parseSessionSearch, sessionPaneId } from "./route";
import { centerView, focusOf, locationForSession } from "./session";
import type { WorkspaceTree } from "../tree/tree";

describe("session location", () => {
  it.each([
    [{ view: "term", node: "" }, { view: "term" }],
    [{ view: "grid" }, { view: "chat" }],
    [{}, { view: "chat" }],
    [{ view: "chat", source: "claude", session: "s1", node: "w:1" }, { view: "chat", source: "claude", session: "s1", node: "w:1" }],
    [{ source: "", session: 5 }, { view: "chat" }],
  ])("%j", (raw, want) => {
    expect(parseSessionSearch(raw)).toEqual(want);
  });
});

describe("session path", () => {
  it.each([
    ["/session/main", "main"],
    ["/session/main/", "main"],
    ["/session/%25w1%3A2", "%w1:2"],
    // a broken escape is kept as written rather than ending the page
    ["/session/%E0%A4%A", "%E0%A4%A"],
    ["/session/", null],
    ["/session/a/b", null],
    ["/", null],
    ["/sessions/main", null],
  ])("%s reads as %j", (path, want) => expect(sessionPaneId(path)).toBe(want));
});

const tree: WorkspaceTree = {
  kind: "tmux",
  groups: [
    {
      id: "g",
      focused: true,
      children: [
        { id: "g:1", focused: true, agent: "claude", sessionId: "s1" },
        { id: "g:2", command: "zsh" },
        { id: "g:3", agent: "nobody-reads-me", sessionId: "s3" },
      ],
    },
  ],
};

describe("what the center shows", () => {
  it.each([
    ["the tree's focused agent", { view: "chat" }, "chat"],
    ["term asked for", { view: "term" }, "term"],
    ["a plain shell node", { view: "chat", node: "g:2" }, "term"],
    ["a source without a transcript reader", { view: "chat", node: "g:3" }, "term"],
  ] as const)("%s", (_, search, want) => {
    const s = parseSessionSearch(search);
    expect(centerView(s, focusOf(tree, s))).toBe(want);
  });

  it("no tree and no agent in the location shows the terminal", () => {
    const s = parseSessionSearch({ view: "chat" });
    expect(centerView(s, focusOf(null, s))).toBe("term");
  });
});

describe("the location follows the shown node's session", () => {
  it.each<[string, Record<string, string>, Record<string, string> | null]>([
    ["a node that gained a session", { view: "chat", node: "g:1" }, { view: "chat", node: "g:1", source: "claude", session: "s1" }],
    ["a session that changed", { view: "chat", node: "g:1", source: "claude", session: "old" }, { view: "chat", node: "g:1", source: "claude", session: "s1" }],
    ["a source that changed", { view: "term", node: "g:1", source: "codex", session: "s1" }, { view: "term", node: "g:1", source: "claude", session: "s1" }],
    ["already the node's session: no new location", { view: "chat", node: "g:1", source: "claude", session: "s1" }, null],
    ["a node without a session", { view: "chat", node: "g:2" }, null],
    ["a node missing from the tree keeps the location's agent", { view: "chat", node: "gone:1", source: "claude", session: "s9" }, null],
    ["no node named: the page follows the focused node, the location stays", { view: "chat" }, null],
  ])("%s", (_, raw, want) => {
    const s = parseSessionSearch(raw);
    expect(locationForSession(s, focusOf(tree, s))).toEqual(want);
  });
});
