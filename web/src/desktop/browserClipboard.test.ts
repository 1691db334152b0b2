import { describe, expect, it } from "vitest";
import { browserClipboard, readBrowserClipboardImages, type ClipboardReader } from "./browserClipboard";

const item = (types: Record<string, string>) => ({
  types: Object.keys(types),
  getType: async (t: string) => new Blob([types[t]!], { type: t }),
});

const reader = (items: ReturnType<typeof item>[]): ClipboardReader => ({ read: async () => items });

describe("images from the browser's clipboard", () => {
  it.each<[string, ReturnType<typeof item>[], [string, string, string][]]>([
    ["a copied screenshot", [item({ "image/png": "png" })], [["image.png", "image/png", "png"]]],
    ["each image item in order, named by its subtype", [item({ "image/jpeg": "j" }), item({ "image/webp": "w" })], [["image.jpeg", "image/jpeg", "j"], ["image.webp", "image/webp", "w"]]],
    ["an image that also carries text is skipped", [item({ "text/plain": "hi", "image/png": "p" })], []],
    ["text and markup only", [item({ "text/plain": "hi", "text/html": "<b>hi</b>" })], []],
    ["an image with a made-up type is skipped", [item({ "image/../x": "p" })], []],
    ["an empty clipboard", [], []],
  ])("%s", async (_name, items, want) => {
    const files = await readBrowserClipboardImages(reader(items));
    expect(await Promise.all(files.map(async (f) => [f.name, f.type, await f.text()]))).toEqual(want);
  });

  it("a refused or failing read yields no files", async () => {
    expect(await readBrowserClipboardImages({ read: () => Promise.reject(new DOMException("denied", "NotAllowedError")) })).toEqual([]);
    expect(await readBrowserClipboardImages({ read: async () => [{ types: ["image/png"], getType: () => Promise.reject(new Error("gone")) }] })).toEqual([]);
    expect(await readBrowserClipboardImages(null)).toEqual([]);
  });

  it.each<[string, object | undefined, boolean]>([
    ["Chromium with clipboard reading", { clipboard: { read: () => {} }, userAgentData: { brands: [{ brand: "Chromium" }] } }, true],
    ["Chromium without clipboard reading", { clipboard: {}, userAgentData: { brands: [{ brand: "Chromium" }] } }, false],
    ["another browser with clipboard reading", { clipboard: { read: () => {} } }, false],
    ["no navigator", undefined, false],
  ])("offered in %s: %s", (_name, nav, want) => {
    expect(browserClipboard(nav as Parameters<typeof browserClipboard>[0]) !== null).toBe(want);
  });
});
