import { describe, expect, it } from "vitest";
import { childNeedsPanes, PaneFill } from "./paneFill";
import { focusOf } from "./session";
import type { Child, WorkspaceTree } from "../tree/tree";

const chat = { view: "chat" } as const;

const agentPanes = [
  { id: "%1", title: "shell" },
  { id: "%2", agent: "claude", sessionId: "s-2", focused: true },
];

const treeWith = (child: Partial<Child>): WorkspaceTree => ({
  groups: [{ id: "g", focused: true, children: [{ id: "g:1", focused: true, paneCount: 2, agentPaneCount: 1, ...child }] }],
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function setup() {
  const asks: { groupId: string; childId: string; answer: ReturnType<typeof deferred<unknown[]>> }[] = [];
  let changes = 0;
  const fill = new PaneFill(
    (groupId, childId) => {
      const answer = deferred<unknown[]>();
      asks.push({ groupId, childId, answer });
      return answer.promise;
    },
    () => changes++,
  );
  return { fill, asks, changes: () => changes };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("which children need their panes asked", () => {
  it.each([
    [{ paneCount: 2 }, true],
    [{}, true],
    [{ paneCount: 1 }, false],
    [{ paneCount: 0 }, false],
    [{ paneCount: 3, panes: [] }, false],
    [{ paneCount: 2, panes: agentPanes }, false],
  ] as const)("%j: %s", (child, want) => {
    expect(childNeedsPanes({ id: "c", ...child } as Child)).toBe(want);
  });
});

describe("pane answers and newer trees", () => {
  it("an answer for the current tree fills the child, and the chat follows the agent pane's session", async () => {
    const { fill, asks, changes } = setup();
    const tree = treeWith({});
    fill.setTree(tree);
    expect(focusOf(fill.view(), chat).session).toBeUndefined();
    fill.want("g", "g:1");
    fill.want("g", "g:1");
    expect(asks.map((a) => [a.groupId, a.childId])).toEqual([["g", "g:1"]]);
    asks[0].answer.resolve([...agentPanes, "junk", { title: "no id" }]);
    await flush();
    expect(changes()).toBe(1);
    const f = focusOf(fill.view(), chat);
    expect(f.session).toBe("s-2");
    expect(f.source).toBe("claude");
    expect(fill.view()!.groups[0].children![0].panes).toEqual(agentPanes);
  });

  it("an answer that arrives after a newer tree is dropped, and the newer tree is asked about again", async () => {
    const { fill, asks, changes } = setup();
    fill.setTree(treeWith({ title: "old" }));
    fill.want("g", "g:1");
    const newer = treeWith({ title: "new" });
    fill.setTree(newer);
    asks[0].answer.resolve(agentPanes);
    await flush();
    expect(changes()).toBe(0);
    expect(fill.view()).toBe(newer);
    fill.want("g", "g:1");
    expect(asks).toHaveLength(2);
    asks[1].answer.resolve([{ id: "%9", agent: "codex", sessionId: "s-9" }]);
    await flush();
    expect(focusOf(fill.view(), chat).session).toBe("s-9");
  });

  it("panes already shown stay while a newer tree is asked about, and go once the tree carries its own", async () => {
    const { fill, asks } = setup();
    fill.setTree(treeWith({}));
    fill.want("g", "g:1");
    asks[0].answer.resolve(agentPanes);
    await flush();
    fill.setTree(treeWith({ agentStatus: "working" }));
    expect(focusOf(fill.view(), chat).session).toBe("s-2");
    const own = treeWith({ panes: [{ id: "%3", agent: "codex", sessionId: "s-3" }] });
    fill.setTree(own);
    expect(fill.view()).toBe(own);
    // a child whose single pane is itself is never asked about
    fill.setTree(treeWith({ paneCount: 1, agent: "claude", sessionId: "s-1" }));
    fill.want("g", "g:1");
    expect(asks).toHaveLength(1);
  });

  it("a failed answer leaves the tree as it is and is not asked again for the same tree", async () => {
    const { fill, asks, changes } = setup();
    const tree = treeWith({});
    fill.setTree(tree);
    fill.want("g", "g:1");
    asks[0].answer.reject(new Error("could not reach the gateway"));
    await flush();
    fill.want("g", "g:1");
    expect(asks).toHaveLength(1);
    expect(changes()).toBe(0);
    expect(fill.view()).toBe(tree);
    // unknown nodes are not asked about
    fill.want("g", "g:7");
    fill.want("x", "g:1");
    expect(asks).toHaveLength(1);
  });
});
