import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStore } from "../storage/memoryStore";
import { KEYS } from "../storage/storage";
import { getSoundEnabled } from "./soundPrefs";

let mem: MemoryStore;
beforeEach(() => {
  mem = new MemoryStore();
  vi.stubGlobal("localStorage", mem);
});

describe("notification sounds", () => {
  it.each([
    [null, true],
    ['{"enabled":false}', false],
    ["garbage", true],
  ])("%j reads as %s", (raw, want) => {
    if (raw !== null) mem.setItem(KEYS.sound, raw);
    expect(getSoundEnabled()).toBe(want);
  });
});
