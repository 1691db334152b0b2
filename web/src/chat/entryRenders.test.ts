import { describe, expect, it } from "vitest";
import { EntryRenders } from "./entryRenders";

describe("entry renders", () => {
  it("reuses a render only while the entry's content is unchanged", () => {
    const renders = new EntryRenders<string>(10);
    let made = 0;
    const render = (entry: string, content: string) => renders.get(entry, content, () => `${content}#${++made}`);
    expect(render("a|1:0", "Hel")).toBe("Hel#1");
    expect(render("a|1:0", "Hel")).toBe("Hel#1");
    // the agent streamed more text into the same entry
    expect(render("a|1:0", "Hello")).toBe("Hello#2");
    expect(render("a|1:0", "Hello")).toBe("Hello#2");
    // the shorter text again (a rewritten transcript) is not answered from an older render
    expect(render("a|1:0", "Hel")).toBe("Hel#3");
    // the same line in another conversation is another entry
    expect(render("b|1:0", "Hel")).toBe("Hel#4");
  });

  it("keeps only the most recently used entries", () => {
    const renders = new EntryRenders<number>(2);
    let made = 0;
    const render = (entry: string) => renders.get(entry, "x", () => ++made);
    render("a");
    render("b");
    render("a"); // a is now the most recent
    render("c"); // b goes
    expect([render("a"), render("c")]).toEqual([1, 3]);
    expect(render("b")).toBe(4);
  });
});
