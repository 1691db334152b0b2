import { describe, expect, it } from "vitest";
import { contrastRatio, flatten, parseColor } from "./contrast";

describe("computed colours", () => {
  it.each([
    ["rgb(255, 0, 10)", { r: 255, g: 0, b: 10, a: 1 }],
    ["rgba(0, 0, 0, 0.5)", { r: 0, g: 0, b: 0, a: 0.5 }],
    ["rgb(10 20 30 / 25%)", { r: 10, g: 20, b: 30, a: 0.25 }],
    ["color(srgb 1 0.5 0 / 0.14)", { r: 255, g: 127.5, b: 0, a: 0.14 }],
    ["color(srgb 0 0 1)", { r: 0, g: 0, b: 255, a: 1 }],
    ["#0f1115", { r: 15, g: 17, b: 21, a: 1 }],
    ["#fff", { r: 255, g: 255, b: 255, a: 1 }],
    ["#00000080", { r: 0, g: 0, b: 0, a: 128 / 255 }],
    ["transparent", { r: 0, g: 0, b: 0, a: 0 }],
    ["color(display-p3 1 0 0)", null],
    ["hsl(0 0% 0%)", null],
    ["rgb(1, 2)", null],
  ])("%s", (css, want) => {
    const got = parseColor(css);
    if (want === null) expect(got).toBeNull();
    else for (const k of ["r", "g", "b", "a"] as const) expect(got![k]).toBeCloseTo(want[k], 5);
  });
});

describe("contrast ratio", () => {
  const white = parseColor("#fff")!;
  const black = parseColor("#000")!;
  it.each([
    ["#000", "#fff", 21],
    ["#777", "#fff", 4.48],
    ["#767676", "#fff", 4.54],
    ["#fff", "#fff", 1],
  ])("%s on %s", (a, b, want) => {
    expect(contrastRatio(parseColor(a)!, parseColor(b)!)).toBeCloseTo(want, 2);
  });
  it("half-transparent black over white is mid grey", () => {
    const grey = flatten([{ ...black, a: 0.5 }], white);
    expect(grey.r).toBeCloseTo(127.5);
    expect(contrastRatio(grey, white)).toBeCloseTo(3.98, 1);
  });
});
