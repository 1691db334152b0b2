import { describe, expect, it } from "vitest";
import type { WorkspaceTree } from "../tree/tree";
import type { SessionSearch } from "./route";
import { focusOf, sameFocus } from "./session";

const tree = (): WorkspaceTree => ({
  kind: "tmux",
  groups: [
    { id: "a", label: "alpha", focused: true, git: { branch: "main" }, children: [{ id: "a:1", focused: true, title: "one", agent: "claude", sessionId: "s1", panes: [{ id: "%1", cwd: "/a" }] }, { id: "a:2", title: "two" }] },
    { id: "b", children: [{ id: "b:1", title: "three" }] },
  ],
});
const edit = (f: (t: WorkspaceTree) => void) => {
  const t = tree();
  f(t);
  return t;
};

describe("a focus that shows the same", () => {
  it.each([
    { name: "another workspace's node changes", next: edit((t) => (t.groups[1].children![0].title = "x")), search: {}, same: true },
    { name: "a sibling of the focused node changes", next: edit((t) => (t.groups[0].children![1].agentStatus = "done")), search: {}, same: true },
    { name: "the focused node's title", next: edit((t) => (t.groups[0].children![0].title = "renamed")), search: {}, same: false },
    { name: "the focused node's status", next: edit((t) => (t.groups[0].children![0].agentStatus = "blocked")), search: {}, same: false },
    { name: "a pane of the focused node", next: edit((t) => (t.groups[0].children![0].panes![0].cwd = "/b")), search: {}, same: false },
    { name: "the workspace's branch", next: edit((t) => (t.groups[0].git = { branch: "dev" })), search: {}, same: false },
    { name: "the workspace's label", next: edit((t) => (t.groups[0].label = "beta")), search: {}, same: false },
    { name: "the session moves to another agent", next: edit((t) => (t.groups[0].children![0].sessionId = "s2")), search: {}, same: false },
    { name: "the asked node is gone", next: edit((t) => t.groups.pop()), search: { node: "b:1" }, same: false },
    { name: "no node either way, the same location's agent", next: edit((t) => t.groups.pop()), search: { node: "zz", source: "codex", session: "q" }, same: true },
  ])("$name: same $same", ({ next, search: asked, same }) => {
    const search: SessionSearch = { view: "term", ...asked };
    expect(sameFocus(focusOf(tree(), search), focusOf(next, search))).toBe(same);
  });

  it("a node gone from the tree is not the same as the last one shown", () => {
    expect(sameFocus(focusOf(tree(), { view: "term", node: "a:1" }), focusOf(null, { view: "term", node: "a:1" }))).toBe(false);
  });
});
