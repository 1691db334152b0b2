import { beforeEach, describe, expect, it } from "vitest";
import { BUILTIN_THEMES, customThemes } from "./theme";
import { addCustomTheme, MAX_CUSTOM_THEMES, parseThemeFile, removeCustomTheme, ThemeImportFailure } from "./themeImport";
import { KEYS } from "../storage/storage";

const file = (o: unknown) => JSON.stringify(o);
const light = BUILTIN_THEMES.find((t) => t.id === "zorvi-light")!;

function failure(fn: () => unknown): [string, string] | null {
  try {
    fn();
    return null;
  } catch (e) {
    return e instanceof ThemeImportFailure ? [e.reason, e.token] : ["other", String(e)];
  }
}

beforeEach(() => localStorage.clear());

describe("theme files", () => {
  it("fills missing colours from the built-in theme of the mode and keeps the mode's shadow", () => {
    const t = parseThemeFile(file({ name: " Paper\u0007 ", mode: "light", colors: { bg: "#fafafa", accent: "rgb(10 20 30 / 50%)", shadow: "none" } }), []);
    expect(t).toEqual({ id: "custom-paper", name: "Paper", mode: "light", tokens: { ...light.tokens, bg: "#fafafa", accent: "rgb(10 20 30 / 50%)" } });
  });

  it.each<[string, string, [string, string]]>([
    ["not JSON", "{", ["notJson", ""]],
    ["a list", "[]", ["notJson", ""]],
    ["no name", file({ mode: "dark", colors: { bg: "#000" } }), ["noName", ""]],
    ["a blank name", file({ name: " \n", mode: "dark", colors: { bg: "#000" } }), ["noName", ""]],
    ["an unknown mode", file({ name: "x", mode: "dim", colors: { bg: "#000" } }), ["noMode", ""]],
    ["no colours", file({ name: "x", mode: "dark" }), ["noColors", ""]],
    ["only unknown colours", file({ name: "x", mode: "dark", colors: { sparkle: "#fff" } }), ["noColors", ""]],
    ["a url that would load from outside", file({ name: "x", mode: "dark", colors: { bg: "url(https://evil.test/x.png)" } }), ["badColor", "bg"]],
    ["a value that ends the declaration", file({ name: "x", mode: "dark", colors: { text: "#fff; background: red" } }), ["badColor", "text"]],
    ["a number", file({ name: "x", mode: "dark", colors: { accent: 5 } }), ["badColor", "accent"]],
    ["a file over 64 KiB", file({ name: "x", mode: "dark", colors: { bg: "#000" }, pad: "x".repeat(65_536) }), ["tooBig", ""]],
  ])("refuses %s", (_n, text, want) => expect(failure(() => parseThemeFile(text, []))).toEqual(want));

  it("gives a second theme of the same name its own id, and never a built-in one", () => {
    expect(parseThemeFile(file({ name: "Zorvi", mode: "dark", colors: { bg: "#111" } }), ["custom-zorvi", "custom-zorvi-2"]).id).toBe("custom-zorvi-3");
    expect(parseThemeFile(file({ name: "✨", mode: "dark", tokens: { bg: "#111" } }), []).id).toBe("custom-theme");
  });
});

describe("stored custom themes", () => {
  it("adds, lists and removes; the key goes when the last one does", () => {
    const a = addCustomTheme(file({ name: "Ink", mode: "dark", colors: { bg: "#000" } }));
    const b = addCustomTheme(file({ name: "Ink", mode: "dark", colors: { bg: "#010101" } }));
    expect(customThemes().map((t) => t.id)).toEqual([a.id, b.id]);
    expect(a.id).not.toBe(b.id);
    removeCustomTheme(a.id);
    expect(customThemes().map((t) => t.id)).toEqual([b.id]);
    removeCustomTheme(b.id);
    expect(localStorage.getItem(KEYS.themeCustom)).toBeNull();
  });

  it("stops at the limit without losing the stored ones", () => {
    for (let i = 0; i < MAX_CUSTOM_THEMES; i++) addCustomTheme(file({ name: `T${i}`, mode: "dark", colors: { bg: "#000" } }));
    expect(failure(() => addCustomTheme(file({ name: "one more", mode: "dark", colors: { bg: "#000" } })))).toEqual(["tooMany", ""]);
    expect(customThemes()).toHaveLength(MAX_CUSTOM_THEMES);
  });
});
