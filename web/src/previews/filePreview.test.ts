import { describe, expect, it } from "vitest";
import { FILE_PREVIEW_MAX_BYTES, loadFilePreview, type FileShown } from "./filePreview";

const answer = (body: BodyInit | null, init: ResponseInit = {}) => (async () => new Response(body, init)) as typeof fetch;
const bytes = (...b: number[]) => new Uint8Array(b);

describe("file preview", () => {
  it.each<[string, typeof fetch, FileShown["kind"], unknown?]>([
    ["a PNG is drawn", answer(bytes(137, 80, 78, 71), { headers: { "Content-Type": "image/png" } }), "image"],
    ["an SVG is read as text, never drawn", answer("<svg onload=alert(1)/>", { headers: { "Content-Type": "image/svg+xml; charset=utf-8" } }), "text", "<svg onload=alert(1)/>"],
    ["HTML is read as text", answer("<b>hi</b>", { headers: { "Content-Type": "text/html" } }), "text", "<b>hi</b>"],
    ["UTF-8 text", answer("naïve ✓", { headers: { "Content-Type": "text/plain" } }), "text", "naïve ✓"],
    ["bytes with NUL are binary", answer(bytes(65, 0, 66)), "other", "binary"],
    ["bytes that are not UTF-8 are binary", answer(bytes(0xff, 0xfe, 0x41)), "other", "binary"],
    ["a declared size over the limit is not read", answer("x", { headers: { "Content-Length": String(FILE_PREVIEW_MAX_BYTES + 1) } }), "other", "tooBig"],
    ["a body over the limit without a size", answer(new Uint8Array(FILE_PREVIEW_MAX_BYTES + 1).fill(65)), "other", "tooBig"],
    ["a body at the limit is shown", answer(new Uint8Array(FILE_PREVIEW_MAX_BYTES).fill(65)), "text"],
    ["a refused request keeps its status", answer("gone", { status: 404 }), "error", 404],
    ["an unreachable host", (async () => Promise.reject(new TypeError("network"))) as typeof fetch, "error", 0],
  ])("%s", async (_, fetchFn, kind, detail) => {
    const shown = await loadFilePreview("/f", new AbortController().signal, fetchFn);
    expect(shown.kind).toBe(kind);
    if (shown.kind === "text" && detail !== undefined) expect(shown.text).toBe(detail);
    if (shown.kind === "other") expect(shown.reason).toBe(detail);
    if (shown.kind === "error") expect(shown.status).toBe(detail);
  });
});
