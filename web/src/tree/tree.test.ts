import { describe, expect, it } from "vitest";
import { childrenOf, findNode, groupsOf, panesOf, type Child, type Group, type WorkspaceTree } from "./tree";

describe("tree lists", () => {
  it("skips entries that are not nodes at every level, and keeps a list that has none in its order", () => {
    const stray = [null, 7, "w", { id: 3 }, {}, ["x"]];
    const tree = {
      groups: [
        ...stray,
        { id: "g1", children: [stray[0], { id: "c1", panes: [{ id: "p1" }, ...stray, { id: "p2" }] }, ...stray, { id: "c2", panes: "none" }] },
        { id: "g2", children: { id: "not a list" } },
      ],
    } as unknown as WorkspaceTree;
    const ids = (xs: readonly { id: string }[]) => xs.map((x) => x.id);
    const [g1, g2] = groupsOf(tree);
    expect(ids(groupsOf(tree))).toEqual(["g1", "g2"]);
    expect(ids(childrenOf(g1!))).toEqual(["c1", "c2"]);
    expect(ids(panesOf(childrenOf(g1!)[0]!))).toEqual(["p1", "p2"]);
    expect(childrenOf(g2!)).toEqual([]);
    expect(panesOf(childrenOf(g1!)[1]!)).toEqual([]);
    expect(groupsOf(null)).toEqual([]);
    expect(findNode(tree, "p2")?.child.id).toBe("c1");

    const clean: Group = { id: "g", children: [{ id: "a" }, { id: "b" }] as Child[] };
    expect(ids(childrenOf(clean))).toEqual(["a", "b"]);
  });
});
