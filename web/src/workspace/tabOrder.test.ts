import { describe, expect, it } from "vitest";
import type { Child, WorkspaceTree } from "../tree/tree";
import { pendingApplies, tabKeyTarget, tabMove, withTabOrder } from "./tabOrder";

const ids = ["a", "b", "c", "d"];

describe("moving a tab within its workspace", () => {
  it.each<[string, string, string | null, { ids: string[]; index: number } | null]>([
    ["last before first", "d", "a", { ids: ["d", "a", "b", "c"], index: 0 }],
    ["first to the end", "a", null, { ids: ["b", "c", "d", "a"], index: 3 }],
    ["down past one", "a", "c", { ids: ["b", "a", "c", "d"], index: 1 }],
    ["onto itself", "b", "b", null],
    ["before its next: no change", "b", "c", null],
    ["last to the end: no change", "d", null, null],
    ["unknown tab", "x", "a", null],
    ["before an unknown tab goes last", "a", "x", { ids: ["b", "c", "d", "a"], index: 3 }],
  ])("%s", (_n, moved, before, want) => expect(tabMove(ids, moved, before)).toEqual(want));

  it.each<[string, boolean, string | null | undefined]>([
    ["a", true, undefined],
    ["b", true, "a"],
    ["a", false, "c"],
    ["c", false, null],
    ["d", false, undefined],
    ["x", true, undefined],
  ])("Alt+arrow on %s (up: %s) goes before %s", (id, up, want) => {
    expect(tabKeyTarget(ids, id, up)).toBe(want);
    if (want !== undefined) expect(tabMove(ids, id, want)?.index).toBe(up ? ids.indexOf(id) - 1 : ids.indexOf(id) + 1);
  });

  it("the pending order holds until the daemon answered and sent a tree after that", () => {
    const t1: WorkspaceTree = { groups: [] };
    const t2: WorkspaceTree = { groups: [] };
    const children = ["a", "b", "c", "n"].map((id): Child => ({ id }));
    const p = { group: "g", ids: ["c", "a", "b"] };
    expect(withTabOrder("g", children, p).map((c) => c.id)).toEqual(["c", "a", "b", "n"]);
    expect(withTabOrder("other", children, p)).toBe(children);
    expect([pendingApplies(p, t1), pendingApplies(p, t2)]).toEqual([true, true]);
    const answered = { ...p, answeredAt: t1 };
    expect([pendingApplies(answered, t1), pendingApplies(answered, t2), pendingApplies(null, t1)]).toEqual([true, false, false]);
  });
});
