import { describe, expect, it } from "vitest";
import { codeLines, lineNumbers } from "./codeLines";

describe("a file's numbered lines", () => {
  it.each([
    ["", [""]],
    ["one", ["one"]],
    ["one\n", ["one"]],
    ["one\ntwo", ["one", "two"]],
    ["one\r\ntwo\r\n", ["one", "two"]],
    ["one\n\n", ["one", ""]],
    ["\n", [""]],
  ])("%j", (text, lines) => {
    expect(codeLines(text)).toEqual(lines);
  });

  it("numbers every line from 1", () => {
    expect(lineNumbers(3)).toBe("1\n2\n3");
    expect(lineNumbers(1)).toBe("1");
  });
});
