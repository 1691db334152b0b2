import { afterEach, describe, expect, it } from "vitest";
import { readStoredQuotes } from "./conversations";
import { appendQuote, conversationKey, onQuotesChanged, publishQuotes } from "./quoteFeed";

describe("quotes from outside the composer", () => {
  afterEach(() => localStorage.clear());
  const key = conversationKey("dev@box", "tmux", "claude", "s1");
  const q = (id: string) => ({ id, quote: `q ${id}`, comment: "" });

  it("are stored and announced to that conversation only", () => {
    const seen: string[][] = [];
    const other: unknown[] = [];
    const off = onQuotesChanged(key, (list) => seen.push(list.map((x) => x.id)));
    const offOther = onQuotesChanged(conversationKey("", "", "claude", "s1"), (l) => other.push(l));
    appendQuote(key, q("a"));
    appendQuote(key, q("b"));
    publishQuotes(key, []);
    off();
    offOther();
    appendQuote(key, q("c"));
    expect(seen).toEqual([["a"], ["a", "b"], []]);
    expect(other).toEqual([]);
    expect(readStoredQuotes(key).map((x) => x.id)).toEqual(["c"]);
  });
});
