// What a reply sounds like read aloud: Markdown reduced to speakable text,
// cut into sentence chunks, with a voice chosen by the text's script.

export const CHUNK_LIMIT = 220;

/** Markdown reply to plain paragraphs separated by blank lines. */
export function speakableText(markdown: string, codeOmitted: string): string {
  // Escaped characters hide in the private-use area until the markers are gone.
  let s = markdown.replace(/\r\n?/g, "\n").replace(/\\([\\`*_{}[\]()#+\-.!|>~<])/g, (_, c: string) => String.fromCharCode(0xe000 + c.charCodeAt(0)));
  s = s.replace(/^[ \t]*(`{3,}|~{3,})[^\n]*\n[\s\S]*?(?:^[ \t]*\1[ \t]*$|(?![\s\S]))/gm, `\n\n${codeOmitted}\n\n`);
  s = s.replace(/<[^>\n]+>/g, "");
  s = s.replace(/^[ \t]*\[[^\]\n]+\]:[ \t]*\S+.*$/gm, "");
  s = s.replace(/!\[([^\]\n]*)\]\([^)\n]*\)/g, "$1");
  s = s.replace(/\[([^\]\n]+)\]\([^)\n]*\)/g, "$1");
  s = s.replace(/\[([^\]\n]+)\]\[[^\]\n]*\]/g, "$1");
  s = s.replace(/^[ \t]*\|.*\|[ \t]*$/gm, "");
  s = s.replace(/^[ \t]*([-*_])([ \t]*\1){2,}[ \t]*$/gm, "");
  s = s.replace(/^[ \t]*#{1,6}[ \t]+/gm, "");
  s = s.replace(/^[ \t]*(>[ \t]?)+/gm, "");
  s = s.replace(/^[ \t]*(?:[-*+]|\d+[.)])[ \t]+(?:\[[ xX]\][ \t]+)?/gm, "");
  s = s.replace(/`+/g, "");
  s = s.replace(/(\*\*|__|~~)(?=\S)([\s\S]*?\S)\1/g, "$2");
  s = s.replace(/(^|[^\w*])[*_](?=\S)([^*_\n]*?\S)[*_](?!\w)/g, "$1$2");
  s = s.replace(/[\ue000-\ue07f]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xe000));
  return s
    .split(/\n[ \t]*\n+/)
    .map((p) => p.replace(/\s+/g, " ").trim())
    .filter(Boolean)
    .join("\n\n");
}

function sentences(paragraph: string): string[] {
  return paragraph
    .split(/(?<=[.!?;:])\s+|(?<=[。！？；])/)
    .map((x) => x.trim())
    .filter(Boolean);
}

function cutLong(sentence: string, limit: number): string[] {
  const out: string[] = [];
  let rest = sentence;
  while (rest.length > limit) {
    const head = rest.slice(0, limit + 1);
    const at = Math.max(head.lastIndexOf(", ") + 1, head.lastIndexOf("，") + 1, head.lastIndexOf(" "));
    const cut = at > limit / 3 ? at : limit;
    out.push(rest.slice(0, cut).trim());
    rest = rest.slice(cut).trim();
  }
  if (rest) out.push(rest);
  return out;
}

/** Chunks of at most the limit, never across a paragraph. */
export function speechChunks(text: string, limit = CHUNK_LIMIT): string[] {
  const chunks: string[] = [];
  for (const paragraph of text.split(/\n\s*\n/)) {
    let cur = "";
    for (const s of sentences(paragraph).flatMap((x) => (x.length > limit ? cutLong(x, limit) : [x]))) {
      const joined = !cur ? s : /[。！？；]$/.test(cur) ? cur + s : `${cur} ${s}`;
      if (joined.length <= limit) cur = joined;
      else {
        chunks.push(cur);
        cur = s;
      }
    }
    if (cur) chunks.push(cur);
  }
  return chunks;
}

export type ScriptLanguage = "ja" | "ko" | "zh" | "ru";

/** The language a system voice should speak, judged by script; null for the chosen voice. */
export function scriptLanguage(text: string): ScriptLanguage | null {
  const head = text.slice(0, 2_000);
  const count = (re: RegExp) => head.match(re)?.length ?? 0;
  const letters = count(/\p{L}/gu);
  if (!letters) return null;
  const kana = count(/[\p{Script=Hiragana}\p{Script=Katakana}]/gu);
  const han = count(/\p{Script=Han}/gu);
  if (kana > 0 && (kana + han) / letters >= 0.3) return "ja";
  if (count(/\p{Script=Hangul}/gu) / letters >= 0.3) return "ko";
  if (han / letters >= 0.3) return "zh";
  if (count(/\p{Script=Cyrillic}/gu) / letters >= 0.5) return "ru";
  return null;
}
