import { afterEach, describe, expect, it } from "vitest";
import { filesOfPaste, isControlV } from "./pasteFiles";
import { installFakeShell } from "./testBridge";

const file = (name: string) => new File(["x"], name);

describe("files a paste brings", () => {
  afterEach(() => delete (globalThis as Record<string, unknown>).__ZORVI__);

  it.each<[string, File[], boolean, string[]]>([
    ["the event's own files win, without asking the shell", [file("a.png")], true, ["a.png"]],
    ["in the shell an event without files asks the shell", [], true, ["copied.pdf"]],
    ["in a plain browser an event without files brings none", [], false, []],
  ])("%s", async (_name, carried, shell, want) => {
    const fake = shell ? installFakeShell() : null;
    let asked = false;
    const got = await filesOfPaste(carried, async () => ((asked = true), [file("copied.pdf")]));
    expect(got.map((f) => f.name)).toEqual(want);
    expect(asked).toBe(shell && carried.length === 0);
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
