import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyAppFont, fontStack, steppedSize, uiFontStack, updateTerminalPrefs } from "./fontPrefs";
import { KEYS, readJSON, type KeyValueStore } from "../storage/storage";
import { getTerminalPrefs } from "./prefs";

vi.mock("./service", () => ({ applyTerminalPrefs: vi.fn() }));

class MemoryStore implements KeyValueStore {
  data = new Map<string, string>();
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => void this.data.set(k, v);
  removeItem = (k: string) => void this.data.delete(k);
}

beforeEach(() => {
  vi.stubGlobal("localStorage", new MemoryStore());
  document.documentElement.removeAttribute("style");
});

describe("font stacks", () => {
  it.each([
    ["", /^"JetBrainsMono Nerd Font"/],
    ["JetBrains Mono", /^"JetBrains Mono", ui-monospace/],
    ["system", /^ui-monospace/],
    ["imported-ab12", /^"imported-ab12", "JetBrains Mono", monospace$/],
    ['evil", serif; x\\', /^"evil, serif; x", "JetBrains Mono"/],
  ])("terminal font %j", (id, want) => expect(fontStack(id)).toMatch(want));

  it.each([
    ["", /^"Inter Variable"/],
    ["Space Grotesk", /^"Space Grotesk"/],
    ["system", /^system-ui/],
    ["imported-ff", /^"imported-ff", "Inter Variable"/],
  ])("UI font %j", (id, want) => expect(uiFontStack(id)).toMatch(want));
});

describe("font size steps", () => {
  it.each([
    [13, 1, 14],
    [13, -1, 12],
    [24, 1, 24],
    [8, -1, 8],
    [17, 0, 13],
    [12.6, 1, 14],
  ])("%d by %d gives %d", (size, delta, want) => expect(steppedSize(size, delta)).toBe(want));
});

describe("applying preferences", () => {
  it("the UI font and size land on the root; the default font removes the override", () => {
    const root = document.documentElement;
    applyAppFont({ uiFont: "system", appFontSize: 16 });
    expect(root.style.getPropertyValue("--app-font-size")).toBe("16px");
    expect(root.style.getPropertyValue("--font-sans")).toMatch(/^system-ui/);
    applyAppFont({ uiFont: "", appFontSize: 13 });
    expect(root.style.getPropertyValue("--font-sans")).toBe("");
  });

  it("a change is stored normalized, the font size moves the page's size too, and terminals are told", async () => {
    const svc = await import("./service");
    const next = updateTerminalPrefs({ terminalFont: "JetBrains Mono", fontSize: 30 });
    expect(next.fontSize).toBe(24);
    expect(next.appFontSize).toBe(24);
    expect(readJSON(KEYS.terminalPrefs)).toMatchObject({ terminalFont: "JetBrains Mono", fontSize: 24, appFontSize: 24 });
    expect(document.documentElement.style.getPropertyValue("--app-font-size")).toBe("24px");
    await vi.waitFor(() => expect(svc.applyTerminalPrefs).toHaveBeenCalledWith(next));
  });

  it("a change of one field keeps the others", () => {
    updateTerminalPrefs({ cursorStyle: "bar", renderer: "dom" });
    updateTerminalPrefs({ cursorBlink: false });
    expect(getTerminalPrefs()).toMatchObject({ cursorStyle: "bar", renderer: "dom", cursorBlink: false, fontSize: 13 });
  });
});
