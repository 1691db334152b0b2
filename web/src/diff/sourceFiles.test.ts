import { describe, expect, it } from "vitest";
import { branchRange, headRaw, nextRawVersion, rawKindOfPath, rawKindOfType, readBranches, readSourceText } from "./sourceFiles";

describe("the diff service's branches, files and raw bytes", () => {
  it.each<[string, unknown, { branches: string[]; current: string } | "error"]>([
    ["a listing", { branches: ["main", "feature/x"], current: "main" }, { branches: ["main", "feature/x"], current: "main" }],
    ["a detached head has no current branch", { branches: ["main"], current: "" }, { branches: ["main"], current: "" }],
    ["names that are not text, empty or repeated are dropped", { branches: ["main", 3, "", "main", null], current: 7 }, { branches: ["main"], current: "" }],
    ["no list", { current: "main" }, "error"],
    ["not an object", "main", "error"],
  ])("branches: %s", (_, body, want) => {
    if (want === "error") expect(() => readBranches(body)).toThrow();
    else expect(readBranches(body)).toEqual(want);
  });

  it.each([
    ["main", "feature", "main...feature"],
    ["", "feature", "HEAD...feature"],
  ])("the changes of %j against %j come from %s", (current, branch, range) => {
    expect(branchRange(current, branch)).toBe(range);
  });

  it.each<[unknown, ReturnType<typeof readSourceText>]>([
    [{ path: "a.c", size: 3, text: "int" }, { kind: "text", text: "int" }],
    [{ path: "a.c", size: 0, text: "" }, { kind: "text", text: "" }],
    [{ path: "big.log", size: 2_000_000, tooLarge: true }, { kind: "tooLarge", size: 2_000_000 }],
    [{ path: "a.bin", size: 9, binary: true }, { kind: "binary" }],
  ])("a file answer %j reads as %j", (body, want) => {
    expect(readSourceText(body)).toEqual(want);
  });

  it.each([
    ["shot.PNG", "image"],
    ["docs/logo.svg", "image"],
    ["spec.pdf", "pdf"],
    ["main.c", null],
    [".png", null],
    ["png", null],
  ])("%s is shown from its raw bytes as %s", (path, kind) => {
    expect(rawKindOfPath(path)).toBe(kind);
  });

  it.each([
    ["image/png", "image"],
    ["image/svg+xml; charset=utf-8", "image"],
    ["application/pdf", "pdf"],
    ["text/html", null],
    ["application/octet-stream", null],
    [null, null],
  ])("the type %s is shown as %s", (type, kind) => {
    expect(rawKindOfType(type)).toBe(kind);
  });

  it("asks with HEAD and reads the type and the modification time", async () => {
    const asked: [string, RequestInit | undefined][] = [];
    const got = await headRaw({ host: "", cwd: "/r", url: "/gateway/v1/diff/d1/", git: true }, "img/a b.png", async (u, init) => {
      asked.push([String(u), init]);
      return new Response(null, { status: 200, headers: { "Content-Type": "image/png", "Last-Modified": "Thu, 17 Dec 2026 15:00:00 GMT" } });
    });
    expect(got).toEqual({ kind: "image", lastModified: "Thu, 17 Dec 2026 15:00:00 GMT" });
    expect(asked[0]![0]).toBe("/gateway/v1/diff/d1/api/source/raw?path=img%2Fa%20b.png");
    expect(asked[0]![1]?.method).toBe("HEAD");
    await expect(headRaw({ host: "", cwd: "/r", url: "/d/", git: true }, "x.png", async () => new Response(null, { status: 404 }))).rejects.toMatchObject({ status: 404 });
  });

  it.each<[string, { v: number; lastModified: string } | null, string, number]>([
    ["the first look", null, "A", 1],
    ["the same modification time keeps the address", { v: 3, lastModified: "A" }, "A", 3],
    ["a new modification time bumps it", { v: 3, lastModified: "A" }, "B", 4],
    ["without a modification time every look fetches again", { v: 3, lastModified: "" }, "", 4],
  ])("version counter: %s", (_, prev, lastModified, v) => {
    expect(nextRawVersion(prev, lastModified).v).toBe(v);
  });
});
