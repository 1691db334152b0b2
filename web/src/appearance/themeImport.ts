// Custom themes: a JSON file {name, mode, colors} read into a theme, kept
// under "zorvi.theme.custom". Colours missing from the file come from the
// built-in theme of the same mode.
import { BUILTIN_THEMES, customThemes, TOKEN_NAMES, type Theme, type ThemeMode, type TokenName } from "./theme";
import { isRecord, KEYS, writeJSON, writeText } from "../storage/storage";

export const MAX_THEME_FILE = 64 * 1024;
export const MAX_CUSTOM_THEMES = 30;
export const MAX_THEME_NAME = 60;

export type ThemeImportError = "notJson" | "tooBig" | "noName" | "noMode" | "badColor" | "noColors" | "tooMany";

export class ThemeImportFailure extends Error {
  constructor(
    readonly reason: ThemeImportError,
    /** The token whose value was refused, for "badColor". */
    readonly token = "",
  ) {
    super(reason);
  }
}

// Values end up in CSS custom properties: only plain colours, never url() or
// anything else that would make the page fetch or break out of the value.
const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNC = /^(?:rgb|rgba|hsl|hsla)\(\s*[0-9.]+(?:deg|%)?(?:\s*[,\s/]\s*[0-9.]+%?){2,3}\s*\)$/i;
const isColor = (v: string) => HEX.test(v) || FUNC.test(v);

function cleanName(v: unknown): string {
  if (typeof v !== "string") return "";
  // eslint-disable-next-line no-control-regex
  return [...v.replace(/[\u0000-\u001f\u007f]/g, "").trim()].slice(0, MAX_THEME_NAME).join("").trim();
}

function slug(name: string): string {
  const s = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  return s || "theme";
}

/** Reads a theme file; throws ThemeImportFailure. `taken` are the ids already in use. */
export function parseThemeFile(text: string, taken: string[]): Theme {
  if (text.length > MAX_THEME_FILE) throw new ThemeImportFailure("tooBig");
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    throw new ThemeImportFailure("notJson");
  }
  if (!isRecord(v)) throw new ThemeImportFailure("notJson");
  const name = cleanName(v.name);
  if (!name) throw new ThemeImportFailure("noName");
  const mode: ThemeMode | null = v.mode === "dark" || v.mode === "light" ? v.mode : null;
  if (!mode) throw new ThemeImportFailure("noMode");
  const colors = isRecord(v.colors) ? v.colors : isRecord(v.tokens) ? v.tokens : null;
  if (!colors) throw new ThemeImportFailure("noColors");
  const base = BUILTIN_THEMES.find((t) => t.mode === mode)!;
  const tokens = { ...base.tokens };
  let given = 0;
  for (const n of TOKEN_NAMES) {
    // the shadow is not a colour: it always follows the mode
    if (n === "shadow" || !(n in colors)) continue;
    const c = colors[n];
    if (typeof c !== "string" || !isColor(c.trim())) throw new ThemeImportFailure("badColor", n);
    tokens[n as TokenName] = c.trim();
    given++;
  }
  if (given === 0) throw new ThemeImportFailure("noColors");
  let id = `custom-${slug(name)}`;
  for (let i = 2; taken.includes(id); i++) id = `custom-${slug(name)}-${i}`;
  return { id, name, mode, tokens };
}

/** Stores an imported theme next to the others; throws "tooMany" at the limit. */
export function addCustomTheme(text: string): Theme {
  const list = customThemes();
  if (list.length >= MAX_CUSTOM_THEMES) throw new ThemeImportFailure("tooMany");
  const theme = parseThemeFile(text, [...BUILTIN_THEMES, ...list].map((t) => t.id));
  writeJSON(KEYS.themeCustom, [...list, theme]);
  return theme;
}

export function removeCustomTheme(id: string): void {
  const rest = customThemes().filter((t) => t.id !== id);
  if (rest.length) writeJSON(KEYS.themeCustom, rest);
  else writeText(KEYS.themeCustom, null);
}
