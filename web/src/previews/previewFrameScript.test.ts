import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { FRAME_SCRIPT_MARKER, PREVIEW_FRAME_SCRIPT } from "./previewFrameScript";

describe("the preview frame script", () => {
  it("is the very bytes of the file the shell packs", () => {
    const file = readFileSync(join(import.meta.dirname, "../../../shell/src/page_scripts/preview_frame.js"), "utf8");
    expect(PREVIEW_FRAME_SCRIPT).toBe(file);
    expect(PREVIEW_FRAME_SCRIPT).toContain(FRAME_SCRIPT_MARKER);
  });
});
