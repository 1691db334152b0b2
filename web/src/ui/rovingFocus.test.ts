import { describe, expect, it } from "vitest";
import { keepRows, moveRow } from "./rovingFocus";

// rows 0 and 3 are headings that take no focus
const focusable = (i: number) => i !== 0 && i !== 3;

describe("moving between rows", () => {
  it.each([
    ["ArrowDown", 1, 2],
    ["ArrowDown", 2, 4],
    ["ArrowDown", 5, 5],
    ["ArrowUp", 4, 2],
    ["ArrowUp", 1, 1],
    ["Home", 5, 1],
    ["End", 1, 5],
    ["PageDown", 1, -1],
  ])("%s from row %i goes to %i", (key, at, want) => expect(moveRow(key, at, 6, focusable)).toBe(want));

  it("finds nothing in a list without focusable rows", () => expect(moveRow("Home", 0, 3, () => false)).toBe(-1));
});

describe("rows kept in the page", () => {
  it.each<[number[], number[], number[]]>([
    [[4, 5, 6], [-1, -1], [4, 5, 6]],
    [[4, 5, 6], [5], [4, 5, 6]],
    [[4, 5, 6], [0, 9], [0, 4, 5, 6, 9]],
    // the focused row can also be the dragged one: one row, not two
    [[4, 5, 6], [1, 1], [1, 4, 5, 6]],
  ])("%o keeping %o gives %o", (shown, keep, want) => expect(keepRows(shown, ...keep)).toEqual(want));
});
