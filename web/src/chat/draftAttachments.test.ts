import { describe, expect, it } from "vitest";
import { DraftAttachments, extrasOf, mergeExtras, storedForm, type DraftAttachment, type DraftBackend, type DraftExtras } from "./draftAttachments";
import { MAX_IMAGES } from "./composerExtras";
import { MAX_PASTED_BLOCKS } from "./composerState";

const img = (id: string) => ({ id, name: `${id}.png`, mimeType: "image/png", data: "iVBORw0KGgo=", size: 8 });
const extras = (x: Partial<DraftExtras>): DraftExtras => ({ pasted: [], images: [], attachments: [], ...x });

/** A backend over a plain map: what a reload finds is what was written. */
function mapBackend(failing = false) {
  const map = new Map<string, unknown>();
  const backend: DraftBackend = {
    get: async (k) => (failing ? Promise.reject(new Error("blocked")) : structuredClone(map.get(k))),
    put: async (k, list) => {
      if (failing) throw new Error("quota");
      if (list.length === 0) map.delete(k);
      else map.set(k, structuredClone(list));
    },
    keys: async () => [...map.keys()],
  };
  return { map, backend };
}

describe("draft attachments", () => {
  it("a draft's images, uploads and blocks come back from their stored form", () => {
    const x = extras({
      pasted: ["a long block"],
      images: [img("i1")],
      attachments: [{ id: "f1", name: "notes.txt", state: "failed", error: "refused" }],
    });
    expect(extrasOf(JSON.parse(JSON.stringify(storedForm(x))))).toEqual(x);
  });

  it.each<[string, unknown, Partial<DraftExtras>]>([
    ["not a list", { kind: "pasted", text: "x" }, {}],
    ["junk records", [null, 4, "x", { kind: "pasted" }, { kind: "pasted", text: "" }, { kind: "what", text: "x" }], {}],
    ["an image without data", [{ kind: "image", id: "i", name: "n", mimeType: "image/png" }], {}],
    ["a file that is no image", [{ ...img("i"), kind: "image", mimeType: "text/html" }], {}],
    ["a repeated image", [{ kind: "image", ...img("i") }, { kind: "image", ...img("i") }], { images: [img("i")] }],
    ["an image with a bad size", [{ kind: "image", ...img("i"), size: "big" }], { images: [{ ...img("i"), size: 0 }] }],
    ["an upload still running", [{ kind: "file", id: "f", name: "a.txt", state: "uploading" }], { attachments: [{ id: "f", name: "a.txt", state: "failed", interrupted: true }] }],
    ["a failed upload without error", [{ kind: "file", id: "f", name: "a.txt", state: "failed" }], { attachments: [{ id: "f", name: "a.txt", state: "failed", error: "" }] }],
  ])("stored values are read safely: %s", (_n, stored, want) => {
    expect(extrasOf(stored)).toEqual(extras(want));
  });

  it("the limits hold for what is read and what is merged", () => {
    const many: DraftAttachment[] = [
      ...Array.from({ length: MAX_IMAGES + 3 }, (_, i) => ({ kind: "image" as const, ...img(`i${i}`) })),
      ...Array.from({ length: MAX_PASTED_BLOCKS + 3 }, (_, i) => ({ kind: "pasted" as const, text: `b${i}` })),
    ];
    const read = extrasOf(many);
    expect([read.images.length, read.pasted.length]).toEqual([MAX_IMAGES, MAX_PASTED_BLOCKS]);
    const merged = mergeExtras(extras({ pasted: ["old"], images: [img("a")] }), extras({ pasted: ["new"], images: [img("a"), img("b")] }));
    expect([merged.pasted, merged.images.map((i) => i.id)]).toEqual([["old", "new"], ["a", "b"]]);
  });

  it("a reload finds what was saved; an empty draft removes its record", async () => {
    const { map, backend } = mapBackend();
    const page = new DraftAttachments(backend);
    const x = extras({ pasted: ["block"], images: [img("i1")] });
    void page.save("c1", x);
    void page.save("c2", extras({ pasted: ["other"] }));
    await page.save("c2", extras({}));
    expect([...map.keys()]).toEqual(["c1"]);
    const reloaded = new DraftAttachments(backend);
    expect(reloaded.peek("c1")).toBeUndefined();
    expect(await reloaded.load("c1")).toEqual(x);
    expect(reloaded.peek("c1")).toEqual(x);
    expect(await reloaded.load("c2")).toEqual(extras({}));
  });

  it("switching back reads what was just written, even before the write finished", async () => {
    const { backend } = mapBackend();
    const page = new DraftAttachments(backend);
    void page.save("c1", extras({ pasted: ["block"] }));
    const other = new DraftAttachments(backend);
    expect(await other.load("c1")).toEqual(extras({ pasted: ["block"] }));
  });

  it("an upload in flight at an agent switch comes back interrupted", () => {
    const page = new DraftAttachments(null);
    void page.save("c1", extras({ attachments: [{ id: "f", name: "a.txt", state: "uploading" }] }));
    expect(page.peek("c1")?.attachments).toEqual([{ id: "f", name: "a.txt", state: "failed", interrupted: true }]);
  });

  it("without working storage the extras last for the page's lifetime", async () => {
    const { backend } = mapBackend(true);
    const page = new DraftAttachments(backend);
    await page.save("c1", extras({ pasted: ["block"] }));
    expect(await page.load("c1")).toEqual(extras({ pasted: ["block"] }));
    expect(await page.load("c9")).toEqual(extras({}));
  });

  it("conversations the page forgets lose their extras", async () => {
    const { map, backend } = mapBackend();
    const page = new DraftAttachments(backend);
    void page.save("keep", extras({ pasted: ["k"] }));
    void page.save("old", extras({ pasted: ["o"] }));
    await page.keepOnly(new Set(["keep"]));
    expect([...map.keys()]).toEqual(["keep"]);
    expect(page.peek("old")).toBeUndefined();
  });
});
