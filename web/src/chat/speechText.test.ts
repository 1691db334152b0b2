import { describe, expect, it } from "vitest";
import { scriptLanguage, speakableText, speechChunks } from "./speechText";

const OMIT = "Code omitted.";

describe("speakable text", () => {
  it.each([
    ["a fenced block", "Run this:\n\n```sh\nrm -rf build\n```\n\nThen rebuild.", "Run this:\n\nCode omitted.\n\nThen rebuild."],
    ["an unclosed fence", "Look:\n```ts\nconst x = 1;", "Look:\n\nCode omitted."],
    ["links and images keep their words", "See [the docs](https://x.dev/a) and ![a chart](c.png).", "See the docs and a chart."],
    ["reference definitions go", "Read [it][1].\n\n[1]: https://x.dev", "Read it."],
    ["headings, quotes, lists, task boxes", "## Plan\n\n> careful\n\n- [x] one\n- [ ] two\n1. three", "Plan\n\ncareful\n\none two three"],
    ["emphasis, inline code, escapes", "**Bold** and _it_ and `npm test` and \\*stars\\*", "Bold and it and npm test and *stars*"],
    ["tables and rules", "Before\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n---\n\nAfter", "Before\n\nAfter"],
    ["HTML tags", "a <b>bold</b> <br/> word", "a bold word"],
    ["single breaks are spaces", "one\ntwo   three\n\n\nfour", "one two three\n\nfour"],
  ])("%s", (_, md, want) => {
    expect(speakableText(md, OMIT)).toBe(want);
  });
});

describe("speech chunks", () => {
  it.each([
    ["short sentences pack together", "One. Two! Three? Four; five: six.", ["One. Two! Three? Four; five: six."]],
    ["paragraphs never share a chunk", "One.\n\nTwo.", ["One.", "Two."]],
    ["CJK marks split without a space", "今日は晴れ。明日は雨！", ["今日は晴れ。明日は雨！"]],
    ["no split inside a number", "Version 1.2 works.", ["Version 1.2 works."]],
  ])("%s", (_, text, want) => {
    expect(speechChunks(text)).toEqual(want);
  });

  it("packs up to the limit and starts a new chunk after", () => {
    const s = "word ".repeat(20).trim() + ".";
    const chunks = speechChunks(`${s} ${s} ${s}`);
    expect(chunks).toHaveLength(2);
    expect(chunks.every((c) => c.length <= 220)).toBe(true);
    expect(chunks.join(" ")).toBe(`${s} ${s} ${s}`);
  });

  it.each([
    ["at the last comma beyond a third", "a".repeat(100) + ", " + "b".repeat(150), ["a".repeat(100) + ",", "b".repeat(150)]],
    ["at the last space", "a".repeat(100) + " " + "b".repeat(150), ["a".repeat(100), "b".repeat(150)]],
    ["at the limit when the break is too early", "a".repeat(20) + " " + "b".repeat(300), ["a".repeat(20) + " " + "b".repeat(199), "b".repeat(101)]],
  ])("a long sentence is cut %s", (_, text, want) => {
    expect(speechChunks(text)).toEqual(want);
  });
});

describe("voice by script", () => {
  it.each([
    ["Japanese with kana", "これは日本語の文章です。", "ja"],
    ["Korean", "안녕하세요 여러분", "ko"],
    ["Chinese", "这是一个中文句子", "zh"],
    ["Russian", "Это русский текст", "ru"],
    ["English", "Plain English text", null],
    ["mostly English with a little Cyrillic", "The word мир means peace in a longer sentence", null],
    ["Ukrainian-heavy Cyrillic still reads as Russian", "Привіт світ", "ru"],
    ["nothing to judge", "1234 !!", null],
  ])("%s", (_, text, want) => {
    expect(scriptLanguage(text)).toBe(want);
  });
});
