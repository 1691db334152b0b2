import { describe, expect, it } from "vitest";
import { applyTheme, BUILTIN_THEMES, chooseTheme, resolveTheme, TOKEN_NAMES } from "./theme";
import { contrastRatio, MIN_TEXT_CONTRAST, over, parseColor, type Rgba } from "./contrast";

describe("theme choice", () => {
  it.each([
    [null, true, "zorvi"],
    [null, false, "zorvi-light"],
    ["dark", false, "zorvi"],
    ["light", true, "zorvi-light"],
    ["nord", false, "nord"],
    ["github-light", true, "github-light"],
    ["made-up", true, "zorvi"],
  ])("%j (system dark %s) → %s", (raw, dark, want) => {
    expect(resolveTheme(raw, dark).id).toBe(want);
  });

  it.each([
    [null, "system"],
    ["nord", undefined],
    ["made-up", "system"],
  ])("choice %j marks the root as following the system: %s", (choice, follows) => {
    const root = document.createElement("html");
    chooseTheme(choice);
    applyTheme(BUILTIN_THEMES[0]!, root);
    expect(root.dataset.themeFollows).toBe(follows);
    chooseTheme(null);
  });

  it("every built-in theme defines every token", () => {
    expect(BUILTIN_THEMES).toHaveLength(12);
    for (const t of BUILTIN_THEMES) for (const n of TOKEN_NAMES) expect(t.tokens[n], `${t.id} ${n}`).toBeTruthy();
  });
});

describe("every built-in theme keeps its texts readable", () => {
  const c = (css: string) => parseColor(css)!;
  const mix = (top: string, share: number, under: Rgba) => over({ ...c(top), a: share }, under);
  // Where each token is drawn as text, and on what (see app.css).
  const cases = BUILTIN_THEMES.flatMap((theme) => {
    const k = theme.tokens;
    const plain = { bg: c(k.bg), sidebar: c(k.sidebar), panel: c(k.panel), raised: c(k.raised) };
    const surfaces: Record<string, Rgba> = {
      ...plain,
      "selected row": over(c(k.selected), plain.sidebar),
      "hovered menu item": over(c(k.hover), plain.raised),
      "accent-soft pill": over(c(k["accent-soft"]), plain.panel),
    };
    const out: [string, string, string, Rgba, Rgba][] = [];
    for (const token of ["text", "muted", "faint"] as const)
      for (const [name, bg] of Object.entries(surfaces)) out.push([theme.id, token, name, c(k[token]), bg]);
    for (const name of ["bg", "sidebar", "panel", "raised", "selected row", "accent-soft pill"])
      out.push([theme.id, "accent", name, c(k.accent), surfaces[name]!]);
    for (const token of ["ok", "warn", "err"] as const) {
      for (const [name, bg] of Object.entries(surfaces)) {
        if (name === "accent-soft pill") continue;
        out.push([theme.id, token, name, c(k[token]), bg]);
        out.push([theme.id, token, `its own badge tint on ${name}`, c(k[token]), mix(k[token], 0.14, bg)]);
      }
    }
    out.push([theme.id, "accent-fg", "accent button", c(k["accent-fg"]), c(k.accent)]);
    return out;
  });
  it.each(cases)("%s: %s on %s", (_, __, ___, fg, bg) => {
    expect(contrastRatio(fg, bg)).toBeGreaterThanOrEqual(MIN_TEXT_CONTRAST);
  });
});
