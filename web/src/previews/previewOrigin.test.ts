import { describe, expect, it } from "vitest";
import { parsePreviewOrigin } from "./previewOrigin";

const OWN = "http://127.0.0.1:4321";

describe("the origin the page's server keeps for daemon pages", () => {
  it.each<[string, unknown, string | null]>([
    ["the server's answer", { origin: "http://127.0.0.1:5555" }, "http://127.0.0.1:5555"],
    ["an address is cut to its origin", { origin: "http://127.0.0.1:5555/x?y" }, "http://127.0.0.1:5555"],
    ["the page's own origin is no origin apart", { origin: OWN }, null],
    ["a script address", { origin: "javascript:alert(1)" }, null],
    ["not an address", { origin: "nowhere" }, null],
    ["no member", {}, null],
    ["not an object (a daemon's page in its place)", "<!doctype html>", null],
    ["nothing", null, null],
  ])("%s", (_name, body, want) => {
    expect(parsePreviewOrigin(body, OWN)).toBe(want);
  });
});
