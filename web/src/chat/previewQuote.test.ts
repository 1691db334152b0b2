import { describe, expect, it } from "vitest";
import { cleanSource, pageAddress, previewQuoteText } from "./previewQuote";

describe("source locations", () => {
  it.each<[string, string | null, string | null]>([
    ["a relative path with line and column", "src/App.tsx:12:3", "src/App.tsx:12:3"],
    ["a path with a line", "/home/dev/app/src/App.tsx:12", "/home/dev/app/src/App.tsx:12"],
    ["a dev server address", "http://localhost:5173/src/App.tsx:12:3", "/src/App.tsx:12:3"],
    ["an https address with query", "https://dev.example/src/a.vue?t=1:4", "/src/a.vue:4"],
    ["a file address", "file:///home/dev/app/src/a.svelte:1:2", "/home/dev/app/src/a.svelte:1:2"],
    ["an encoded file address", "file:///home/dev/my%20app/a.tsx:3", "/home/dev/my app/a.tsx:3"],
    ["the /@fs/ prefix", "/@fs/home/dev/app/a.tsx:9", "/home/dev/app/a.tsx:9"],
    ["the /@fs/ prefix inside an address", "http://localhost:5173/@fs/home/dev/a.tsx:9:1", "/home/dev/a.tsx:9:1"],
    ["data:", "data:text/html,<b>x</b>", null],
    ["javascript: in capitals", "JavaScript:alert(1)", null],
    ["javascript: after spaces", "  javascript:alert(1)", null],
    ["a control character", "src/a.tsx\n:1", null],
    ["an encoded control character", "http://h/src/a%0A.tsx:1", null],
    ["longer than 1,000", "a".repeat(1001), null],
    ["exactly 1,000, cut to 500", "a".repeat(1000), "a".repeat(500)],
    ["empty", "", null],
    ["none", null, null],
    ["only a position", ":12:3", null],
  ])("%s", (_name, raw, want) => expect(cleanSource(raw)).toBe(want));
});

describe("page address", () => {
  it.each([
    ["http://127.0.0.1:5173/app/page?tab=2#top", "http://127.0.0.1:5173/app/page"],
    ["https://example.test/", "https://example.test/"],
    ["file:///tmp/a.html?x", "file:///tmp/a.html"],
    ["not an address?x#y", "not an address"],
  ])("%s", (url, want) => expect(pageAddress(url)).toBe(want));
});

describe("quoted text", () => {
  it("has the lines in order, skipping the ones not reported", () => {
    expect(
      previewQuoteText({ pageUrl: "http://h:1/p?q#f", selector: "#save", element: "button “Save”", source: "http://h:1/src/App.tsx:12:3", component: "Toolbar" }),
    ).toBe(["Source: /src/App.tsx:12:3", "Element: button “Save”", "Component: Toolbar", "DOM selector: #save", "Web preview: http://h:1/p"].join("\n"));
    expect(previewQuoteText({ pageUrl: "http://h:1/", selector: "main > p", element: "p", source: "javascript:x", component: null })).toBe(
      ["Element: p", "DOM selector: main > p", "Web preview: http://h:1/"].join("\n"),
    );
  });

  it("cleans and cuts the component name", () => {
    const text = previewQuoteText({ pageUrl: "http://h/", selector: "a", element: "a", source: null, component: "Bad\nName\u0007" + "x".repeat(200) });
    const line = text.split("\n").find((l) => l.startsWith("Component: "))!;
    expect(line).toBe("Component: BadName" + "x".repeat(93));
  });
});
