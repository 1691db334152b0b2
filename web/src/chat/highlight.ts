// Code highlighting, loaded on first use: the highlighter core, the
// JavaScript regex engine and each grammar arrive as separate chunks.
import type { HighlighterCore } from "shiki/core";

const THEMES = { light: "github-light", dark: "github-dark" } as const;
const MAX_CODE = 100_000;
let core: Promise<HighlighterCore> | null = null;
const loaded = new Set<string>();

async function highlighter(): Promise<HighlighterCore> {
  core ??= (async () => {
    const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([import("shiki/core"), import("shiki/engine/javascript")]);
    return createHighlighterCore({
      themes: [import("shiki/themes/github-light.mjs"), import("shiki/themes/github-dark.mjs")],
      langs: [],
      engine: createJavaScriptRegexEngine(),
    });
  })();
  return core;
}

/**
 * Highlighted HTML for a block (shiki escapes the code itself), or null for
 * an unknown language, an oversized block or any failure: the caller then
 * shows plain text.
 */
export async function highlightCode(code: string, lang: string): Promise<string | null> {
  if (!lang || code.length > MAX_CODE) return null;
  try {
    const { bundledLanguages, bundledLanguagesAlias } = await import("shiki/langs");
    const id = lang.toLowerCase();
    const loader = (bundledLanguages as Record<string, unknown>)[id] ?? (bundledLanguagesAlias as Record<string, unknown>)[id];
    if (!loader) return null;
    const h = await highlighter();
    if (!loaded.has(id)) {
      await h.loadLanguage(loader as Parameters<HighlighterCore["loadLanguage"]>[0]);
      loaded.add(id);
    }
    return h.codeToHtml(code, { lang: id, themes: THEMES, defaultColor: false });
  } catch {
    return null;
  }
}
