import { describe, expect, it } from "vitest";
import { diffRoutes } from "./diffRoutes";

describe("diff service addresses", () => {
  it("addresses under the service path", () => {
    const d = diffRoutes("/gateway/hosts/b/v1/diff/s1/");
    expect(d.state({ source: "commit", ref: "abc" }, { contents: false, path: "a b" })).toBe(
      "/gateway/hosts/b/v1/diff/s1/api/state?source=commit&ref=abc&contents=0&path=a%20b",
    );
    expect(d.history()).toBe("/gateway/hosts/b/v1/diff/s1/api/history?limit=80");
    expect(d.blob("x", true)).toBe("/gateway/hosts/b/v1/diff/s1/api/source/blob?ref=working-tree&path=x&force=1");
    expect(d.events({ protocol: "https:", host: "h" })).toBe("wss://h/gateway/hosts/b/v1/diff/s1/api/events");
  });
});
