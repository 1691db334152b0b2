import { describe, expect, it } from "vitest";
import { markdownHeight } from "./rowHeights";

// The guesses' sizes are checked against the page in the chat's browser tests;
// here, that the text is read as the renderer reads it.
describe("agent text read as the Markdown renderer lays it out", () => {
  it.each([
    { name: "an unclosed fence runs to the end", a: "```\nx\ny", b: "```\nx\ny\n```" },
    { name: "headings, tables and lists inside a fence are code lines", a: "```\n# one\n| a | b |\n- c\n```", b: "```\nx\ny\nz\n```" },
    { name: "lines without a blank between them are one paragraph", a: "one\ntwo", b: "one two" },
    { name: "a table's rule line is no row", a: "| a |\n|---|\n| 1 |", b: "| a | b |\n|:-:|--:|\n| 1 | 2 |" },
    { name: "a list item's continuation line is part of the item", a: "- one\n  more\n- two", b: "- one more\n- two" },
    { name: "blank lines between blocks add nothing", a: "# H\n\n\n\ntext", b: "# H\ntext" },
  ])("$name", ({ a, b }) => {
    expect(markdownHeight(a)).toBe(markdownHeight(b));
  });

  it.each([
    { name: "a blank line starts a new paragraph", more: "one\n\ntwo", less: "one\ntwo" },
    { name: "a long paragraph wraps", more: "word ".repeat(100), less: "word ".repeat(10) },
    { name: "each code line counts", more: "```\na\nb\nc\n```", less: "```\na\n```" },
    { name: "each list item counts", more: "- a\n- b\n- c", less: "- a\n- b" },
    { name: "each table row counts", more: "| a |\n|---|\n| 1 |\n| 2 |", less: "| a |\n|---|\n| 1 |" },
  ])("$name", ({ more, less }) => {
    expect(markdownHeight(more)).toBeGreaterThan(markdownHeight(less));
  });
});
