import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isPastedBlock, MAX_PASTED_BLOCKS } from "./composerState";
import { KEYS, writeText } from "../storage/storage";
import { DraftWriter, MAX_CONVERSATIONS, pushSent, readDraft, readSent, readStoredQuotes, touchConversation, writeDraft, writeQuotes } from "./conversations";
import { MemoryStore } from "../storage/memoryStore";

let mem: MemoryStore;
beforeEach(() => vi.stubGlobal("localStorage", (mem = new MemoryStore())));
afterEach(() => vi.useRealTimers());

const zorviKeys = () => [...mem.data.keys()].filter((k) => k.startsWith("zorvi."));

describe("per-conversation keys stay bounded", () => {
  it("only the most recently used conversations keep their draft, sent list and quotes", () => {
    for (let i = 0; i < MAX_CONVERSATIONS + 25; i++) {
      const c = `h|tmux|claude|s${i}`;
      touchConversation(c);
      writeDraft(c, "draft");
      pushSent(c, "hello");
      writeQuotes(c, [{ id: "q", quote: "x", comment: "" }]);
    }
    touchConversation("h|tmux|claude|s0");
    expect(zorviKeys().length).toBeLessThanOrEqual(3 * MAX_CONVERSATIONS);
    expect(readDraft(`h|tmux|claude|s${MAX_CONVERSATIONS + 24}`)).toBe("draft");
    expect(readDraft("h|tmux|claude|s0")).toBe("");
  });

  it("state left behind without a recency entry is dropped too", () => {
    writeText(KEYS.draftPrefix + "orphan", "x");
    writeText(KEYS.themeCustom, "kept");
    touchConversation("c");
    expect(zorviKeys()).toEqual([KEYS.themeCustom]);
  });

  it("the sent list keeps the last 100 without repeats, quotes drop their key when empty", () => {
    for (let i = 0; i < 120; i++) pushSent("c", `m${i}`);
    pushSent("c", "m50");
    const sent = readSent("c");
    expect(sent).toHaveLength(100);
    expect(sent.at(-1)).toBe("m50");
    writeQuotes("c", [{ id: "a", quote: "q", comment: "" }]);
    expect(readStoredQuotes("c")).toHaveLength(1);
    writeQuotes("c", []);
    expect(mem.data.has(KEYS.quotesPrefix + "c")).toBe(false);
  });

  it("a draft is written only after a pause in typing", () => {
    vi.useFakeTimers();
    const w = new DraftWriter("c", 600);
    for (const s of ["h", "he", "hel", "hello"]) {
      w.set(s);
      vi.advanceTimersByTime(300);
    }
    expect(readDraft("c")).toBe("");
    vi.advanceTimersByTime(600);
    expect(readDraft("c")).toBe("hello");
    w.set("");
    w.flush();
    expect(mem.data.has(KEYS.draftPrefix + "c")).toBe(false);
  });
});

describe("pasted blocks", () => {
  it.each([
    ["999 characters on one line", "x".repeat(999), false],
    ["1,000 characters", "x".repeat(1000), true],
    ["9 lines", Array(9).fill("l").join("\n"), false],
    ["10 lines", Array(10).fill("l").join("\n"), true],
  ])("%s", (_, text, block) => {
    expect(isPastedBlock(text)).toBe(block);
  });
  it("at most 16 wait at once", () => expect(MAX_PASTED_BLOCKS).toBe(16));
});
