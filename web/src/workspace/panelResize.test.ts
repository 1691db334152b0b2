import { describe, expect, it } from "vitest";
import { getSize, setSize } from "./layoutPrefs";
import { widthAfterKey, widthAtPointer } from "./panelResize";
import { KEYS, writeText } from "../storage/storage";

const box = { left: 100, right: 1700 };

describe("dragging a panel's edge", () => {
  it.each([
    // panel, pointer x, width
    ["sidebarWidth", 400, 300],
    ["sidebarWidth", 150, 200],
    ["sidebarWidth", 900, 420],
    ["sidebarWidth", 400.6, 301],
    ["railWidth", 1400, 300],
    ["railWidth", 1600, 220],
    ["railWidth", 200, 480],
  ] as const)("%s with the pointer at %d is %d px wide", (panel, x, want) => {
    expect(widthAtPointer(panel, x, box)).toBe(want);
  });
});

describe("resizing by keyboard", () => {
  it.each([
    // panel, width, key, shift, new width
    ["sidebarWidth", 260, "ArrowRight", false, 276],
    ["sidebarWidth", 260, "ArrowLeft", false, 244],
    ["sidebarWidth", 260, "ArrowRight", true, 324],
    ["sidebarWidth", 410, "ArrowRight", false, 420],
    ["sidebarWidth", 205, "ArrowLeft", false, 200],
    ["railWidth", 280, "ArrowLeft", false, 296],
    ["railWidth", 280, "ArrowRight", false, 264],
    ["railWidth", 230, "ArrowRight", true, 220],
    ["railWidth", 280, "Home", false, 220],
    ["railWidth", 280, "End", false, 480],
    ["sidebarWidth", 260, "ArrowUp", false, null],
    ["railWidth", 260, "Enter", false, null],
  ] as const)("%s at %d, %s (shift %s) gives %s", (panel, width, key, shift, want) => {
    expect(widthAfterKey(panel, width, key, shift)).toBe(want);
  });
});

describe("stored widths", () => {
  it.each([
    // panel, stored text, read back
    ["sidebarWidth", "333", 333],
    ["sidebarWidth", "9999", 420],
    ["sidebarWidth", "12", 200],
    ["sidebarWidth", "wide", 260],
    ["railWidth", "", 280],
    ["railWidth", "100", 220],
    ["railWidth", "500", 480],
  ] as const)("%s stored as %j reads %d", (panel, text, want) => {
    writeText(KEYS[panel], text);
    expect(getSize(panel)).toBe(want);
  });

  it("a width is stored within its range", () => {
    setSize("railWidth", 900);
    expect(getSize("railWidth")).toBe(480);
  });
});
