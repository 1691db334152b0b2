import { afterEach, describe, expect, it } from "vitest";
import { readShellClipboardFiles } from "./clipboardFiles";

const g = globalThis as Record<string, unknown>;
afterEach(() => {
  delete g.__ZORVI__;
});

function shell(answer: (command: string, args: Record<string, unknown>) => unknown) {
  const calls: unknown[] = [];
  g.__ZORVI__ = {
    core: {
      invoke: async (command: string, args: Record<string, unknown>) => {
        calls.push([command, args]);
        const a = answer(command, args);
        if (a instanceof Error) throw a;
        return a;
      },
    },
  };
  return calls;
}

const listed = { changeCount: 42, files: [{ name: "a.png", mimeType: "image/png" }, { name: "notes.txt", mimeType: "text/plain" }] };

describe("clipboard files through the shell", () => {
  it("reads each listed file with the same change count, in order", async () => {
    const calls = shell((c, a) => (c === "clipboard_files" ? listed : a.index === 0 ? new Uint8Array([1, 2, 3]).buffer : [104, 105]));
    const files = await readShellClipboardFiles();
    expect(calls).toEqual([
      ["clipboard_files", {}],
      ["clipboard_file", { changeCount: 42, index: 0 }],
      ["clipboard_file", { changeCount: 42, index: 1 }],
    ]);
    expect(files.map((f) => [f.name, f.type, f.size])).toEqual([
      ["a.png", "image/png", 3],
      ["notes.txt", "text/plain", 2],
    ]);
    expect(await files[1].text()).toBe("hi");
  });

  it.each<[string, (c: string, a: Record<string, unknown>) => unknown]>([
    ["no answer", () => null],
    ["malformed listing", () => ({ changeCount: "1", files: [] })],
    ["a listed entry without a name", () => ({ changeCount: 1, files: [{ mimeType: "x" }] })],
    ["the clipboard changed in between", (c) => (c === "clipboard_files" ? listed : new Error("Clipboard changed"))],
    ["bytes that are not bytes", (c) => (c === "clipboard_files" ? listed : [300])],
  ])("%s yields no files", async (_n, answer) => {
    shell(answer);
    expect(await readShellClipboardFiles()).toEqual([]);
  });

  it("yields no files without the shell", async () => {
    expect(await readShellClipboardFiles()).toEqual([]);
  });
});
