import { Buffer } from "node:buffer";
import { describe, expect, it } from "vitest";
import { toBase64 } from "./base64";

describe("toBase64", () => {
  it.each([0, 1, 2, 3, 4, 5, 255, 256, 257, 65_536, 65_537])("agrees with the platform for %d bytes of every value", (n) => {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 37 + (i >> 8)) & 255);
    expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });
});
