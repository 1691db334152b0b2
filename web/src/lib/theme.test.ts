import { describe, expect, it } from "vitest";
import { BUILTIN_THEMES, resolveTheme, TOKEN_NAMES } from "./theme";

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

  it("every built-in theme defines every token", () => {
    expect(BUILTIN_THEMES).toHaveLength(12);
    for (const t of BUILTIN_THEMES) for (const n of TOKEN_NAMES) expect(t.tokens[n], `${t.id} ${n}`).toBeTruthy();
  });
});
