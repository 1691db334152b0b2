import { describe, expect, it } from "vitest";
import { checkFontImport, FONT_ERRORS, MAX_FONT_BYTES, type FontFileLike, type FontRecord } from "./fontImport";
import { sha256Hex, sha256Js } from "./sha256";

const file = (name: string, size: number, fill = 1): FontFileLike => ({
  name,
  size,
  arrayBuffer: async () => new Uint8Array(size).fill(fill).buffer,
});
const fonts = (n: number): FontRecord[] => Array.from({ length: n }, (_, i) => ({ id: `imported-${i}`, name: `f${i}`, data: "" }));
const loads = async () => true;

describe("font import checks, in order", () => {
  it.each<[string, FontFileLike, number, () => Promise<boolean>, string]>([
    ["wrong ending first, even when too big", file("font.woff2", MAX_FONT_BYTES + 1), 50, loads, FONT_ERRORS.type],
    ["no ending", file("otf", 10), 0, loads, FONT_ERRORS.type],
    ["empty file", file("font.ttf", 0), 0, loads, FONT_ERRORS.size],
    ["one byte over 20 MiB, before the count", file("font.OTF", MAX_FONT_BYTES + 1), 50, loads, FONT_ERRORS.size],
    ["fifty fonts already", file("font.ttf", 10), 50, loads, FONT_ERRORS.count],
    ["does not load", file("font.ttf", 10), 0, async () => false, FONT_ERRORS.unreadable],
    ["loader throws", file("font.ttf", 10), 0, () => Promise.reject(new Error("x")), FONT_ERRORS.unreadable],
  ])("%s", async (_n, f, count, load, message) => {
    expect(await checkFontImport(f, fonts(count), load)).toEqual({ kind: "error", message });
  });

  it("accepts 20 MiB and stores a record named without the ending", async () => {
    const r = await checkFontImport(file("Big Font.TTF", MAX_FONT_BYTES, 0), fonts(49), loads);
    expect(r.kind).toBe("new");
    if (r.kind !== "new") return;
    expect(r.font.id).toMatch(/^imported-[0-9a-f]{64}$/);
    expect(r.font.name).toBe("Big Font");
    expect(atob(r.font.data.slice(0, 8))).toBe("\0\0\0\0\0\0");
  }, 60_000);

  it("returns the stored font for the same bytes without loading again", async () => {
    const first = await checkFontImport(file("a.otf", 3, 7), [], loads);
    if (first.kind !== "new") throw new Error("not stored");
    expect(first.font.data).toBe(btoa("\x07\x07\x07"));
    let loaded = false;
    const again = await checkFontImport(file("renamed.ttf", 3, 7), [first.font], async () => (loaded = true));
    expect(again).toEqual({ kind: "existing", font: first.font });
    expect(loaded).toBe(false);
  });
});

describe("sha-256", () => {
  it.each([
    ["", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
    ["abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
    ["abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"],
  ])("%j", async (text, want) => {
    const bytes = new TextEncoder().encode(text);
    expect(sha256Js(bytes)).toBe(want);
    expect(await sha256Hex(bytes)).toBe(want);
  });

  it("agrees with the platform digest across block boundaries", async () => {
    const { createHash } = await import("node:crypto");
    for (const n of [55, 56, 63, 64, 65, 1000]) {
      const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 31) & 255);
      expect(sha256Js(bytes)).toBe(createHash("sha256").update(bytes).digest("hex"));
    }
  });
});
