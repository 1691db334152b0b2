import { describe, expect, it, vi } from "vitest";
import { readJSON, readText, storedKeys, writeText } from "./storage";

describe("failing storage", () => {
  it("reads fall back and writes are ignored", () => {
    vi.stubGlobal("localStorage", {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("quota");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    });
    expect(() => writeText("zorvi.x", "1")).not.toThrow();
    expect(readText("zorvi.x")).toBeNull();
    expect(readJSON("zorvi.x")).toBeUndefined();
    expect(storedKeys()).toEqual([]);
  });
});
