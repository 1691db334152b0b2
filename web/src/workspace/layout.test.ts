import { describe, expect, it } from "vitest";
import { CENTER_MIN, panelLayout, railShown, toggleRail, type LayoutInput, type RailState } from "./layout";

const base: LayoutInput = { width: 1600, sidebarWidth: 260, railWidth: 280, sidebarHidden: false, railCollapsed: false, railOpened: false };

describe("panel layout", () => {
  it.each([
    // width, changes, sidebar, rail, rail width
    [1600, {}, 260, "docked", 280],
    [1280, {}, 260, "docked", 280],
    [1024, {}, 260, "docked", 280],
    [960, {}, 260, "docked", 260],
    [768, {}, 260, "folded", 280],
    [768, { railOpened: true }, 260, "overlay", 280],
    [640, {}, 200, "folded", 280],
    [640, { railOpened: true }, 200, "overlay", 280],
    [640, { railOpened: true, railWidth: 480 }, 200, "overlay", 392],
    [768, { sidebarHidden: true }, 0, "docked", 280],
    [1600, { railCollapsed: true, railOpened: true }, 260, "collapsed", 280],
    [1600, { sidebarWidth: 420, railWidth: 480 }, 420, "docked", 480],
    [1024, { sidebarWidth: 420, railWidth: 480 }, 420, "folded", 480],
  ] as const)("%i px with %j: sidebar %i, rail %s %i", (width, change, sidebar, rail, railWidth) => {
    const l = panelLayout({ ...base, width, ...change });
    expect(l).toEqual({ sidebarWidth: sidebar, rail, railWidth });
    const docked = (l.rail === "docked" ? l.railWidth : 0) + l.sidebarWidth;
    expect(width - docked).toBeGreaterThanOrEqual(CENTER_MIN);
  });

  it("the sidebar never goes below its minimum", () => {
    expect(panelLayout({ ...base, width: 500 }).sidebarWidth).toBe(200);
  });
});

describe("the right panel's toggle", () => {
  it.each([
    ["docked", { collapsed: true, opened: false }, false],
    ["folded", { collapsed: false, opened: true }, false],
    ["overlay", { collapsed: false, opened: false }, true],
    ["collapsed", { collapsed: false, opened: true }, false],
  ] as const)("from %s", (rail, want, shownBefore) => {
    expect(toggleRail(rail as RailState)).toEqual(want);
    expect(railShown(rail as RailState)).toBe(rail === "docked" || shownBefore);
  });

  it("a folded panel opened and closed again is folded, not collapsed", () => {
    const open = toggleRail(panelLayout({ ...base, width: 768 }).rail);
    const l = panelLayout({ ...base, width: 768, railCollapsed: open.collapsed, railOpened: open.opened });
    expect(l.rail).toBe("overlay");
    const close = toggleRail(l.rail);
    expect(panelLayout({ ...base, width: 768, railCollapsed: close.collapsed, railOpened: close.opened }).rail).toBe("folded");
  });
});
