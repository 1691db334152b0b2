import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStore } from "../storage/memoryStore";
import { KEYS } from "../storage/storage";
import { rememberedSurface, rememberSurface, SURFACE_MEMORY_LIMIT } from "./surfaceMemory";

let mem: MemoryStore;
beforeEach(() => {
  mem = new MemoryStore();
  vi.stubGlobal("localStorage", mem);
});

describe("surface memory", () => {
  it("is kept per host, mux and node", () => {
    rememberSurface("", "tmux", "w:1", "term", 1);
    rememberSurface("dev@box", "tmux", "w:1", "chat", 2);
    rememberSurface("", "herdr", "w:1", "chat", 3);
    expect([rememberedSurface("", "tmux", "w:1"), rememberedSurface("dev@box", "tmux", "w:1"), rememberedSurface("", "herdr", "w:1"), rememberedSurface("", "tmux", "w:2")]).toEqual([
      "term",
      "chat",
      "chat",
      undefined,
    ]);
    rememberSurface("", "tmux", "w:1", "chat", 4);
    expect(rememberedSurface("", "tmux", "w:1")).toBe("chat");
    expect(JSON.parse(mem.getItem(KEYS.surfaceMemory)!)["|tmux|w:1"]).toEqual({ surface: "chat", at: 4 });
  });

  it.each([
    ["not JSON", "{"],
    ["not an object", "[1,2]"],
    ["an unknown surface", JSON.stringify({ "|tmux|w:1": { surface: "files", at: 1 } })],
    ["no time", JSON.stringify({ "|tmux|w:1": { surface: "chat" } })],
  ])("a stored value that is %s reads as nothing remembered and is replaced on the next use", (_, stored) => {
    mem.setItem(KEYS.surfaceMemory, stored);
    expect(rememberedSurface("", "tmux", "w:1")).toBeUndefined();
    rememberSurface("", "tmux", "w:1", "term", 5);
    expect(rememberedSurface("", "tmux", "w:1")).toBe("term");
  });

  it(`keeps the ${SURFACE_MEMORY_LIMIT} most recently used nodes`, () => {
    for (let i = 0; i <= SURFACE_MEMORY_LIMIT; i++) rememberSurface("", "tmux", `w:${i}`, "term", 1000 + i);
    expect(rememberedSurface("", "tmux", "w:0")).toBeUndefined();
    expect(rememberedSurface("", "tmux", "w:1")).toBe("term");
    expect(Object.keys(JSON.parse(mem.getItem(KEYS.surfaceMemory)!))).toHaveLength(SURFACE_MEMORY_LIMIT);
  });
});
