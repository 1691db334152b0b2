import { describe, expect, it } from "vitest";
import { extractFrameScript, FRAME_SCRIPT_MARKER, PREVIEW_FRAME_SCRIPT } from "./previewFrameScript";

describe("the preview frame script taken from the shell", () => {
  it("is the whole script, delimiters excluded", () => {
    expect(PREVIEW_FRAME_SCRIPT.startsWith("(() => {")).toBe(true);
    expect(PREVIEW_FRAME_SCRIPT.trimEnd().endsWith("})();")).toBe(true);
    expect(PREVIEW_FRAME_SCRIPT).toContain(FRAME_SCRIPT_MARKER);
    expect(PREVIEW_FRAME_SCRIPT).not.toContain(')JS"');
  });
  it.each([
    ['R"JS(a();)JS" R"JS(b();)JS"', "a();"],
    ['no raw string here', ""],
  ])("extracts from %j", (src, want) => {
    expect(extractFrameScript(src)).toBe(want);
  });
});
