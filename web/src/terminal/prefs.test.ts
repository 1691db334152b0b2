import { describe, expect, it } from "vitest";
import { normalizeTerminalPrefs } from "./prefs";

describe("terminal preferences", () => {
  const defaults = {
    uiFont: "", terminalFont: "", appFontSize: 13, fontSize: 13, cursorStyle: "block", renderer: "webgl",
    cursorBlink: true, hideHerdrSidebar: false, herdrPaneStreams: false, tmuxPaneStreams: false, macOptionIsMeta: false,
  };
  it.each([
    ["nothing stored", undefined, {}],
    ["not an object", [1, 2], {}],
    ["sizes clamp and round", { fontSize: 30.4, appFontSize: 7 }, { fontSize: 24, appFontSize: 8 }],
    ["appFontSize falls back to fontSize", { fontSize: 15.6 }, { fontSize: 16, appFontSize: 16 }],
    ["wrong types fall back", { fontSize: "14", cursorBlink: "no", cursorStyle: "beam", renderer: "canvas" }, {}],
    ["valid values kept", { cursorStyle: "bar", renderer: "dom", macOptionIsMeta: true, uiFont: "imported-ab" }, { cursorStyle: "bar", renderer: "dom", macOptionIsMeta: true, uiFont: "imported-ab" }],
  ])("%s", (_, raw, diff) => {
    expect(normalizeTerminalPrefs(raw, "webgl")).toEqual({ ...defaults, ...diff });
  });
  it("the desktop's dom renderer is the default", () => {
    expect(normalizeTerminalPrefs({}, "dom").renderer).toBe("dom");
  });
});
