import { describe, expect, it } from "vitest";
import { rowOfNode, treeRows } from "./treeRows";
import type { ShownGroup } from "./sidebarView";

const groups: ShownGroup[] = [
  { g: { id: "a" }, children: [{ id: "a1" }, { id: "a2", panes: [{ id: "a2.0" }, { id: "a2.1" }] }] },
  // a single pane is the child itself and gets no row of its own
  { g: { id: "b" }, children: [{ id: "b1", panes: [{ id: "b1.0" }] }] },
  { g: { id: "c" }, children: [{ id: "c1" }] },
];
const shape = (open: (id: string) => boolean) =>
  treeRows(groups, (g) => open(g.id)).map((r) => `${r.level}:${r.kind === "group" ? r.group.id : r.kind === "child" ? r.child.id : r.pane.id}:${r.pos}/${r.size}`);

describe("workspace tree rows", () => {
  it("lists every open row in reading order with its depth and place among its siblings", () => {
    expect(shape(() => true)).toEqual(["1:a:1/3", "2:a1:1/2", "2:a2:2/2", "3:a2.0:1/2", "3:a2.1:2/2", "1:b:2/3", "2:b1:1/1", "1:c:3/3", "2:c1:1/1"]);
  });

  it("keeps a closed workspace's head and drops its rows", () => {
    expect(shape((id) => id !== "a")).toEqual(["1:a:1/3", "1:b:2/3", "2:b1:1/1", "1:c:3/3", "2:c1:1/1"]);
  });

  it("keys rows so a child and a workspace of the same id stay apart", () => {
    const rows = treeRows([{ g: { id: "x" }, children: [{ id: "x" }] }], () => true);
    expect(new Set(rows.map((r) => r.key)).size).toBe(2);
  });

  it.each([
    ["a1", 1],
    ["a2.1", 4],
    ["c1", 8],
    ["a", -1],
    ["missing", -1],
    [undefined, -1],
  ])("finds the row of node %s", (id, want) => expect(rowOfNode(treeRows(groups, () => true), id)).toBe(want));
});
