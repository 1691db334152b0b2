import { afterEach, describe, expect, it } from "vitest";
import { ApiError } from "../api/client";
import { forgetDiffServicesForTest, openDiffService, readHistory, readPullRequest, readWorkingTree } from "./diffService";

describe("reading the diff service's answers", () => {
  it("reads patches, keeps listed files that have none, and drops junk", () => {
    const tree = readWorkingTree({
      root: "/r",
      branch: "main",
      staged: {
        files: [{ path: "a.ts", status: "modified" }, { path: "run.sh", status: "weird" }, { path: 7 }, "x"],
        patch: "diff --git a/a.ts b/a.ts\n--- a/a.ts\n+++ b/a.ts\n@@ -1 +1 @@\n-a\n+b\n",
      },
      unstaged: "not an object",
      untracked: ["n.md", "", 5, null],
      pullRequest: { number: "7", title: "t" },
    });
    expect(tree.staged.map((f) => [f.path, f.status, f.hunks.length])).toEqual([
      ["a.ts", "modified", 1],
      ["run.sh", "modified", 0],
    ]);
    expect(tree.unstaged).toEqual([]);
    expect(tree.untracked).toEqual(["n.md"]);
    expect(tree.pullRequest).toBeNull();
    expect(tree.head).toBe("");
  });

  it.each([null, [], "text", 3])("an answer that is no object (%j) is an error, not a crash", (v) => {
    expect(() => readWorkingTree(v)).toThrow(ApiError);
  });

  it("reads history and pull requests defensively", () => {
    expect(readHistory({ commits: [{ sha: "abc", subject: "s" }, { sha: "" }, { subject: "no sha" }, 4] })).toEqual([{ sha: "abc", subject: "s", author: "", date: "" }]);
    expect(readHistory({ commits: "no" })).toEqual([]);
    expect(readPullRequest({ number: 3, title: "T", url: 5, state: "" })).toEqual({ number: 3, title: "T", url: "", state: "open", author: "", base: "", head: "" });
  });
});

describe("starting the service", () => {
  afterEach(forgetDiffServicesForTest);

  it("starts once per host and folder, and again after a failure", async () => {
    const calls: string[] = [];
    let fail = true;
    const start = async (host: string, cwd: string) => {
      calls.push(`${host}:${cwd}`);
      if (fail) throw new ApiError("unreachable", 0, "");
      return { url: `/gateway/v1/diff/${calls.length}/`, git: true };
    };
    await expect(openDiffService("", "/r", start)).rejects.toThrow(ApiError);
    fail = false;
    const [a, b] = await Promise.all([openDiffService("", "/r", start), openDiffService("", "/r", start)]);
    expect(a).toBe(b);
    await openDiffService("dev@box", "/r", start);
    expect(calls).toEqual([":/r", ":/r", "dev@box:/r"]);
  });
});
