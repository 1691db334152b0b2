import { describe, expect, it } from "vitest";
import { SentRecall } from "./recall";

describe("recall of sent messages", () => {
  it("goes back and forth and returns the typed text at the end", () => {
    const r = new SentRecall(["one", "two"]);
    expect(r.newer()).toBeNull();
    expect([r.older("draft"), r.older("two"), r.older("one")]).toEqual(["two", "one", null]);
    expect([r.newer(), r.newer(), r.newer()]).toEqual(["two", "draft", null]);
  });
  it("nothing sent, nothing to recall", () => expect(new SentRecall([]).older("x")).toBeNull());
});
