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
    const ready = await withLanguage(lang);
    return ready && ready.h.codeToHtml(code, { lang: ready.id, themes: THEMES, defaultColor: false });
  } catch {
    return null;
  }
}

/** The highlighter with a language loaded, or null when shiki has no such grammar. */
async function withLanguage(lang: string): Promise<{ h: HighlighterCore; id: string } | null> {
  const { bundledLanguages, bundledLanguagesAlias } = await import("shiki/langs");
  const id = lang.toLowerCase();
  const loader = (bundledLanguages as Record<string, unknown>)[id] ?? (bundledLanguagesAlias as Record<string, unknown>)[id];
  if (!loader) return null;
  const h = await highlighter();
  if (!loaded.has(id)) {
    await h.loadLanguage(loader as Parameters<HighlighterCore["loadLanguage"]>[0]);
    loaded.add(id);
  }
  return { h, id };
}

/** A run of text and its colour in the light and the dark theme. */
export interface Token {
  content: string;
  light?: string;
  dark?: string;
}

/**
 * Tokens line by line, for views that lay out each line themselves (diffs);
 * null as for highlightCode.
 */
export async function highlightLines(code: string, lang: string): Promise<Token[][] | null> {
  if (!lang || code.length > MAX_CODE) return null;
  try {
    const ready = await withLanguage(lang);
    if (!ready) return null;
    const { tokens } = ready.h.codeToTokens(code, { lang: ready.id, themes: THEMES, defaultColor: false });
    return tokens.map((line) => line.map((t) => ({ content: t.content, light: t.htmlStyle?.["--shiki-light"], dark: t.htmlStyle?.["--shiki-dark"] })));
  } catch {
    return null;
  }
}
