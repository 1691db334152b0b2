// Code highlighting, loaded on first use: the highlighter core, the
// JavaScript regex engine and each grammar arrive as separate chunks.
import type { HighlighterCore } from "shiki/core";
import { RecentMap } from "./recentMap";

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
 * shows plain text. The work runs when the page is idle, one block at a time,
 * so blocks coming into view cost no frame; a block asked for again (scrolled
 * back into view) is answered from what was made before. A request aborted
 * before its turn does no work and gets null.
 */
export async function highlightCode(code: string, lang: string, signal?: AbortSignal): Promise<string | null> {
  const known = highlightedAlready(code, lang);
  if (known !== undefined) return known;
  if (!lang || code.length > MAX_CODE) return null;
  const key = madeKey(code, lang);
  let ready: { h: HighlighterCore; id: string } | null;
  try {
    ready = await withLanguage(lang);
  } catch {
    return null;
  }
  if (!ready) {
    made.set(key, null);
    return null;
  }
  const { h, id } = ready;
  return new Promise((resolve) => {
    idleJobs.push({
      signal,
      skip: () => resolve(null),
      run: () => {
        let html: string | null = null;
        try {
          html = h.codeToHtml(code, { lang: id, themes: THEMES, defaultColor: false });
        } catch {
          // shown as plain text
        }
        made.set(key, html);
        resolve(html);
      },
    });
    scheduleIdle();
  });
}

/** What highlightCode made for a block before: HTML, null for none possible, undefined when not asked yet. */
export function highlightedAlready(code: string, lang: string): string | null | undefined {
  if (!lang || code.length > MAX_CODE) return null;
  return made.get(madeKey(code, lang));
}

const KEPT_BLOCKS = 500;
const made = new RecentMap<string, string | null>(KEPT_BLOCKS);
const madeKey = (code: string, lang: string) => `${lang.toLowerCase()}\0${code}`;

interface IdleJob {
  signal?: AbortSignal;
  run: () => void;
  skip: () => void;
}
const idleJobs: IdleJob[] = [];
let idleScheduled = false;
/** Without idle callbacks (WebKit), a slice this long after a frame's worth of delay. */
const SLICE_MS = 6;

function scheduleIdle(): void {
  if (idleScheduled) return;
  idleScheduled = true;
  if (typeof requestIdleCallback === "function") requestIdleCallback((d) => drainIdle(() => d.timeRemaining() > 2), { timeout: 1000 });
  else
    setTimeout(() => {
      const end = performance.now() + SLICE_MS;
      drainIdle(() => performance.now() < end);
    }, 16);
}

/** Runs at least one job, then more while the slice has time. */
function drainIdle(moreTime: () => boolean): void {
  idleScheduled = false;
  do {
    const job = idleJobs.shift();
    if (!job) return;
    if (job.signal?.aborted) job.skip();
    else job.run();
  } while (moreTime());
  if (idleJobs.length > 0) scheduleIdle();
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
