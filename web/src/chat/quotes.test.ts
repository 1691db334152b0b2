import { describe, expect, it } from "vitest";
import { cleanSource, codeQuoteText, composeMessage, lineRange, previewQuoteText, readQuotes, transcriptQuote, type Quote } from "./quotes";

const preview = { pageUrl: "http://localhost:5173/", selector: "button.save" };

describe("composing the sent text", () => {
  it("two preview comments and typed text make three blocks", () => {
    const quotes: Quote[] = [
      { id: "a", quote: "Element: button\nDOM selector: button.save", comment: "Make it blue", preview },
      { id: "b", quote: "Element: h1", comment: "", preview },
    ];
    expect(composeMessage(quotes, "Then run the tests.")).toBe(
      "Preview comment 1\n> Element: button\n> DOM selector: button.save\nMake it blue\n\n" +
        "Preview comment 2\n> Element: h1\n\n" +
        "Then run the tests.",
    );
  });

  it("numbers count every kind; transcript quotes have no heading; empty lines become '>'", () => {
    const quotes: Quote[] = [
      { id: "a", quote: "said this\n\nand that", comment: "why?", transcript: true },
      { id: "b", quote: "File: a.ts:3", comment: "rename", code: { path: "a.ts", section: "file", start: 3, end: 3 } },
    ];
    expect(composeMessage(quotes, "")).toBe("> said this\n>\n> and that\nwhy?\n\nCode comment 2\n> File: a.ts:3\nrename");
  });

  it("reading drops entries without text id, quote and comment", () => {
    expect(readQuotes([{ id: "a", quote: "q", comment: "" }, { id: 1, quote: "q", comment: "" }, { id: "b", quote: "q" }, null]).map((q) => q.id)).toEqual(["a"]);
    expect(readQuotes("nope")).toEqual([]);
  });

  it("a transcript selection is normalised and cut", () => {
    expect(transcriptQuote("  one  \r\ntwo\t\r\n\r\n")).toBe("one\ntwo");
    expect(transcriptQuote("x".repeat(5000))).toHaveLength(4000);
  });
});

describe("preview comment text", () => {
  it.each([
    ["http://localhost:5173/src/App.tsx:12:5", "/src/App.tsx:12:5"],
    ["file:///home/me/app/src/a.ts:3", "/home/me/app/src/a.ts:3"],
    ["/@fs/home/me/app/x.tsx:7", "/home/me/app/x.tsx:7"],
    ["src/App.tsx", "src/App.tsx"],
    ["javascript:alert(1)", null],
    ["data:text/html,hi", null],
    ["a\u0007b", null],
    ["x".repeat(1001), null],
    ["y".repeat(800), "y".repeat(500)],
  ])("source %s", (raw, want) => {
    expect(cleanSource(raw)).toBe(want);
  });

  it("lists source, element, component, selector and the page without query", () => {
    expect(
      previewQuoteText({ source: "http://localhost:5173/src/B.tsx:4", element: "button “Save”", component: "Save\u0000Button", selector: "#save", pageUrl: "http://localhost:5173/app?x=1#top" }),
    ).toBe("Source: /src/B.tsx:4\nElement: button “Save”\nComponent: SaveButton\nDOM selector: #save\nWeb preview: http://localhost:5173/app");
    expect(previewQuoteText({ element: "div", selector: "div", pageUrl: "http://h/" })).toBe("Element: div\nDOM selector: div\nWeb preview: http://h/");
  });
});

describe("code comment text", () => {
  it.each([
    [{ line: 4 }, { line: 4 }, "4"],
    [{ line: 4 }, { line: 9 }, "4-9"],
    [{ line: 4, old: true }, { line: 6, old: true }, "old 4-old 6"],
    [{ line: 4, old: true }, { line: 6 }, "old 4 → 6"],
  ])("range %o to %o", (a, b, want) => {
    expect(lineRange(a, b)).toBe(want);
  });

  it("a 75-line selection quotes 60 rows and says 15 more lines", () => {
    const rows = Array.from({ length: 75 }, (_, i) => ({ marker: "+", text: `l${i + 1}` }));
    const text = codeQuoteText({ path: "src/a.ts", first: { line: 1 }, last: { line: 75 }, rows, diff: { section: "commit", ref: "0123456789abcdef" } });
    const lines = text.split("\n");
    expect(lines.slice(0, 3)).toEqual(["File: src/a.ts:1-75", "Diff: commit 01234567", "```diff"]);
    expect(lines.filter((l) => l.startsWith("+l"))).toHaveLength(60);
    expect(lines.at(-2)).toBe("```");
    expect(lines.at(-1)).toBe("… 15 more lines");
  });

  it("a file view fences with its language, plain text untagged", () => {
    expect(codeQuoteText({ path: "a.py", first: { line: 2 }, last: { line: 2 }, rows: [{ marker: " ", text: "x = 1" }], language: "python" })).toBe(
      "File: a.py:2\n```python\nx = 1\n```",
    );
    expect(codeQuoteText({ path: "a.txt", first: { line: 1 }, last: { line: 1 }, rows: [{ marker: "", text: "hi" }], language: "text" })).toBe("File: a.txt:1\n```\nhi\n```");
    expect(codeQuoteText({ path: "a", first: { line: 1 }, last: { line: 1 }, rows: [{ marker: "-", text: "x" }], diff: { section: "staged" } })).toContain("Diff: staged changes\n```diff\n-x\n```");
  });
});
