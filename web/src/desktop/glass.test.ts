import { afterEach, describe, expect, it } from "vitest";
import { applyGlass, glassOffered, parseGlass, readGlass, writeGlass, GLASS_DEFAULT } from "./glass";
import { installFakeShell, type FakeShell } from "./testBridge";

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.remove();
  localStorage.clear();
});

describe("window glass", () => {
  it.each<[string | null, string | null, string | null, object]>([
    [null, null, null, GLASS_DEFAULT],
    ["on", "clear", "0", { enabled: true, style: "clear", transparency: 0 }],
    ["ON", "frosted", "77", { enabled: false, style: "sidebar", transparency: 50 }],
    ["on", "regular", "-3", { enabled: true, style: "regular", transparency: 10 }],
    ["on", "regular", "12.5", { enabled: true, style: "regular", transparency: 10 }],
  ])("stored %s %s %s", (e, s, t, want) => {
    expect(parseGlass(e, s, t)).toEqual(want);
  });

  it("stores defaults as removed keys and round-trips choices", () => {
    writeGlass({ enabled: true, style: "clear", transparency: 60 });
    expect([localStorage.getItem("zorvi.windowGlass"), localStorage.getItem("zorvi.glassStyle"), localStorage.getItem("zorvi.glassTransparency")]).toEqual(["on", "clear", "50"]);
    expect(readGlass()).toEqual({ enabled: true, style: "clear", transparency: 50 });
    writeGlass(GLASS_DEFAULT);
    expect(localStorage.length).toBe(0);
  });

  it("marks the root element and sets the transparency only away from the default", () => {
    const root = document.createElement("div");
    applyGlass({ enabled: true, style: "sidebar", transparency: 30 }, root);
    expect([root.classList.contains("zorvi-glass"), root.style.getPropertyValue("--glass-transparency")]).toEqual([true, "30%"]);
    applyGlass(GLASS_DEFAULT, root);
    expect([root.classList.contains("zorvi-glass"), root.style.getPropertyValue("--glass-transparency")]).toEqual([false, ""]);
  });

  it.each<[Record<string, unknown> | null, boolean]>([
    [null, false],
    [{ glass: true }, true],
    [{ glass: "true" }, false],
    [{}, false],
  ])("offered with global %j: %s", (g, want) => {
    if (g) shell = installFakeShell(g);
    expect(glassOffered()).toBe(want);
  });
});
