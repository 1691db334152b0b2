import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "./client";
import { deletePaths, downloadName, downloadUrl, isPlainName, openingFolder, parseEntries, renamePath, uploadInto, visibleName } from "./files";

afterEach(() => vi.unstubAllGlobals());

describe("names from the host", () => {
  it.each([
    ["report.pdf", true],
    ["<img src=x onerror=alert(1)>", true],
    ["two\nlines", true],
    ["..", false],
    [".", false],
    ["", false],
    ["../../etc/passwd", false],
    ["a/b", false],
    ["nul\0byte", false],
  ])("%j is a plain name: %s", (name, plain) => {
    expect(isPlainName(name)).toBe(plain);
  });

  it.each([
    ["notes.txt", false, "notes.txt"],
    ["src", true, "src.zip"],
    ["../../.bashrc", false, ".bashrc"],
    ["..\\..\\evil.exe", false, "evil.exe"],
    ["..", false, "download"],
    ["...", true, "download.zip"],
    ["bell\u0007\nname", false, "bell__name"],
    ["/", true, "download.zip"],
  ])("%j downloads as %j", (name, zip, want) => {
    expect(downloadName(name, zip as boolean)).toBe(want);
  });

  it("writes control characters as escapes, so a line break cannot split a row", () => {
    expect(visibleName("a\nb\tc\u007f\u0007")).toBe("a\\nb\\tc\\x7f\\x07");
    expect(visibleName("<b>x</b>")).toBe("<b>x</b>");
  });

  it("keeps the entries it can show and marks the ones it must not act on", () => {
    const entries = parseEntries({
      entries: [
        { name: "src", type: "dir" },
        { name: "a.txt", type: "file", size: 12 },
        { name: "link", type: "symlink", size: -1 },
        { name: "../../etc/passwd", type: "file" },
        { name: "odd", type: "socket", size: "big" },
        { type: "file" },
        "junk",
        null,
      ],
    });
    expect(entries).toEqual([
      { name: "src", kind: "dir", size: null, plain: true },
      { name: "a.txt", kind: "file", size: 12, plain: true },
      { name: "link", kind: "symlink", size: null, plain: true },
      { name: "../../etc/passwd", kind: "file", size: null, plain: false },
      { name: "odd", kind: "file", size: null, plain: true },
    ]);
    expect(() => parseEntries({ error: "x" })).toThrow(ApiError);
  });
});

describe("file routes", () => {
  it("sends each action in the daemon's form", async () => {
    const seen: { url: string; method: string; type?: string; body: unknown }[] = [];
    vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
      const h = (init?.headers ?? {}) as Record<string, string>;
      seen.push({ url, method: init?.method ?? "GET", type: h["Content-Type"], body: init?.body });
      return new Response(JSON.stringify({ ok: true }), { status: 200 });
    });
    const file = new File(["hi"], "a b&c.txt");
    await uploadInto("dev@box", "/w/my repo", file);
    await renamePath("", "/w/a", "/w/b");
    await deletePaths("", ["/w/a", "/w/dir"]);
    expect(seen).toEqual([
      {
        url: "/gateway/hosts/dev%40box/v1/files/upload?dir=%2Fw%2Fmy%20repo&name=a%20b%26c.txt&conflict=rename",
        method: "POST",
        type: "application/octet-stream",
        body: file,
      },
      { url: "/gateway/v1/files/rename", method: "POST", type: "application/json", body: '{"from":"/w/a","to":"/w/b"}' },
      { url: "/gateway/v1/files/delete", method: "POST", type: "application/json", body: '{"paths":["/w/a","/w/dir"]}' },
    ]);
    expect(downloadUrl("", "/w/a&b", true)).toBe("/gateway/v1/files/download?path=%2Fw%2Fa%26b&format=zip");
  });

  it.each([
    ["a repository root above the folder", { git: { root: "/w/repo" } }, 200, "/w/repo"],
    ["no repository", { git: null }, 200, "/w/repo/sub"],
    ["a failed listing", { error: "boom" }, 500, "/w/repo/sub"],
  ])("opens at the root for %s", async (_, body, status, want) => {
    vi.stubGlobal("fetch", async () => new Response(JSON.stringify(body), { status }));
    expect(await openingFolder("", "/w/repo/sub/")).toBe(want);
  });
});
