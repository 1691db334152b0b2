import { afterEach, describe, expect, it, vi } from "vitest";
import { filesOfPaste, isControlV } from "./pasteFiles";
import { installFakeShell } from "./testBridge";

const file = (name: string) => new File(["x"], name);

/** A Chromium-family navigator whose clipboard read is counted. */
function fakeChromium() {
  const read = vi.fn(async () => []);
  vi.stubGlobal("navigator", { clipboard: { read }, userAgentData: { brands: [{ brand: "Chromium" }] } });
  return read;
}

describe("files a paste brings", () => {
  afterEach(() => {
    delete (globalThis as Record<string, unknown>).__ZORVI__;
    vi.unstubAllGlobals();
  });

  it.each<[string, File[], "shell" | "chromium" | "plain", boolean, string[]]>([
    ["the event's own files win, without asking the shell", [file("a.png")], "shell", false, ["a.png"]],
    ["the event's own files win, without asking the browser", [file("a.png")], "chromium", false, ["a.png"]],
    ["in the shell an event without files asks the shell", [], "shell", false, ["copied.pdf"]],
    ["in the shell an event with text still asks the shell", [], "shell", true, ["copied.pdf"]],
    ["in Chromium an event with neither files nor text reads the clipboard", [], "chromium", false, ["copied.pdf"]],
    ["in Chromium a text paste never reads the clipboard", [], "chromium", true, []],
    ["in a browser without clipboard reading an event without files brings none", [], "plain", false, []],
  ])("%s", async (_name, carried, where, hasText, want) => {
    const fake = where === "shell" ? installFakeShell() : null;
    if (where === "chromium") fakeChromium();
    if (where === "plain") vi.stubGlobal("navigator", {});
    let asked = false;
    const got = await filesOfPaste(carried, hasText, async () => ((asked = true), [file("copied.pdf")]));
    expect(got.map((f) => f.name)).toEqual(want);
    expect(asked).toBe(want.includes("copied.pdf"));
    fake?.remove();
  });

  it.each<[Partial<KeyboardEvent>, boolean]>([
    [{ key: "v", ctrlKey: true }, true],
    [{ key: "V", ctrlKey: true }, true],
    [{ key: "v", ctrlKey: true, shiftKey: true }, false],
    [{ key: "v", ctrlKey: true, metaKey: true }, false],
    [{ key: "v", metaKey: true }, false],
  ])("Control+V is %j → %s", (e, want) => {
    expect(isControlV({ key: "", ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...e } as KeyboardEvent)).toBe(want);
  });
});
