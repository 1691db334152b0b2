import type { TFunction } from "i18next";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChatT } from "./chatT";

// every parse goes through the renderer's entry point: count them
const parses = vi.hoisted(() => ({ n: 0 }));
vi.mock("react-markdown", async (real) => {
  const m = await real<typeof import("react-markdown")>();
  return {
    ...m,
    default: (...args: Parameters<typeof m.default>) => {
      parses.n++;
      return m.default(...args);
    },
  };
});
const { Markdown, prepareMarkdown } = await import("./Markdown");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const tIn = (lang: string) => ((key: string) => `${lang}:${key}`) as unknown as TFunction;

let root: ReturnType<typeof createRoot> | null = null;
const box = document.createElement("div");
document.body.append(box);
function show(text: string, entry: string, lang = "en") {
  root ??= createRoot(box);
  act(() =>
    root!.render(
      <ChatT.Provider value={tIn(lang)}>
        <Markdown text={text} host="h" entry={entry} />
      </ChatT.Provider>,
    ),
  );
}
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

describe("Markdown parsed ahead of the view", () => {
  it("is not parsed again when the entry mounts, and is once its text changes", () => {
    parses.n = 0;
    prepareMarkdown("**one**", "h", "ahead|1");
    prepareMarkdown("**one**", "h", "ahead|1");
    expect(parses.n).toBe(1);
    show("**one**", "ahead|1");
    expect(parses.n).toBe(1);
    expect(box.querySelector("strong")?.textContent).toBe("one");
    // the agent streamed more into the same entry
    show("**one** two", "ahead|1");
    expect(parses.n).toBe(2);
    expect(box.textContent).toContain("one two");
    // prepared ahead after the change: the text shown now is the one kept
    prepareMarkdown("**one** two", "h", "ahead|1");
    expect(parses.n).toBe(2);
    // the same text on another host names other files: parsed for that host
    prepareMarkdown("**one** two", "other", "ahead|1");
    expect(parses.n).toBe(3);
  });

  it("shows the interface's texts in the language chosen after it was parsed", () => {
    const text = "- [x] done\n\n```ts\nconst a = 1;\n```";
    prepareMarkdown(text, "h", "lang|1");
    show(text, "lang|1", "en");
    const labels = () => [box.querySelector("input")?.getAttribute("aria-label"), box.querySelector(".md-code-head button")?.textContent];
    expect(labels()).toEqual(["en:chatView.taskDone", "en:common.copy"]);
    const before = parses.n;
    show(text, "lang|1", "de");
    expect(labels()).toEqual(["de:chatView.taskDone", "de:common.copy"]);
    expect(parses.n).toBe(before);
  });
});
