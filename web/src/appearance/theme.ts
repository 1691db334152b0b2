// Themes: built-in palettes, the stored choice, and applying one to the page.
import { isRecord, KEYS, readJSON, readText, writeJSON, writeText } from "../storage/storage";

export type ThemeMode = "dark" | "light";

export const TOKEN_NAMES = [
  "bg", "sidebar", "panel", "raised", "border", "border-strong", "text", "muted", "faint",
  "accent", "accent-fg", "accent-soft", "ok", "warn", "err", "info", "hover", "selected", "shadow",
] as const;

export type TokenName = (typeof TOKEN_NAMES)[number];
export type Tokens = Record<TokenName, string>;

export interface Theme {
  id: string;
  name: string;
  mode: ThemeMode;
  tokens: Tokens;
}

function t(id: string, name: string, mode: ThemeMode, c: Omit<Tokens, "shadow">): Theme {
  return { id, name, mode, tokens: { ...c, shadow: mode === "dark" ? "0 12px 32px rgba(0,0,0,.45)" : "0 12px 32px rgba(15,23,42,.12)" } };
}

export const BUILTIN_THEMES: Theme[] = [
  t("zorvi", "Zorvi", "dark", {
    bg: "#0f1115", sidebar: "#13161c", panel: "#171a21", raised: "#1d212a", border: "#262b35", "border-strong": "#343a47",
    text: "#e6e8ee", muted: "#9aa3b2", faint: "#9299a6", accent: "#7c9cff", "accent-fg": "#0b1020", "accent-soft": "rgba(124,156,255,.14)",
    ok: "#4ade80", warn: "#fbbf24", err: "#f98e8e", info: "#76b2fb", hover: "rgba(255,255,255,.05)", selected: "rgba(124,156,255,.18)",
  }),
  t("dracula", "Dracula", "dark", {
    bg: "#282a36", sidebar: "#21222c", panel: "#2b2d3a", raised: "#343746", border: "#3b3e50", "border-strong": "#4b4f66",
    text: "#f8f8f2", muted: "#b2b6cc", faint: "#acafc2", accent: "#c49ffa", "accent-fg": "#1e1f29", "accent-soft": "rgba(189,147,249,.16)",
    ok: "#50fa7b", warn: "#f1fa8c", err: "#ffbcbc", info: "#8be9fd", hover: "rgba(255,255,255,.05)", selected: "rgba(189,147,249,.2)",
  }),
  t("nord", "Nord", "dark", {
    bg: "#2e3440", sidebar: "#2a2f3a", panel: "#333a47", raised: "#3b4252", border: "#434c5e", "border-strong": "#4c566a",
    text: "#eceff4", muted: "#bbc2d2", faint: "#bdc2cd", accent: "#9acad7", "accent-fg": "#1f2530", "accent-soft": "rgba(136,192,208,.16)",
    ok: "#d5e1ca", warn: "#f1dbae", err: "#f0d9db", info: "#d5e0ea", hover: "rgba(255,255,255,.05)", selected: "rgba(136,192,208,.2)",
  }),
  t("tokyo-night", "Tokyo Night", "dark", {
    bg: "#1a1b26", sidebar: "#16161e", panel: "#1f2030", raised: "#24283b", border: "#292e42", "border-strong": "#3b4261",
    text: "#c0caf5", muted: "#a0a8cd", faint: "#9a9fb6", accent: "#7aa2f7", "accent-fg": "#11121a", "accent-soft": "rgba(122,162,247,.15)",
    ok: "#9ece6a", warn: "#e0af68", err: "#f996a8", info: "#7dcfff", hover: "rgba(255,255,255,.04)", selected: "rgba(122,162,247,.2)",
  }),
  t("solarized-dark", "Solarized Dark", "dark", {
    bg: "#002b36", sidebar: "#00252f", panel: "#073642", raised: "#0a3f4c", border: "#0f4654", "border-strong": "#1c5866",
    text: "#e4e0d2", muted: "#a6b1b1", faint: "#a2b2b6", accent: "#71b5e5", "accent-fg": "#000000", "accent-soft": "rgba(38,139,210,.18)",
    ok: "#b8d400", warn: "#f7bc00", err: "#f3b9b9", info: "#76dcd4", hover: "rgba(255,255,255,.04)", selected: "rgba(38,139,210,.22)",
  }),
  t("gruvbox", "Gruvbox", "dark", {
    bg: "#282828", sidebar: "#232323", panel: "#2f2d2b", raised: "#3c3836", border: "#45403d", "border-strong": "#504945",
    text: "#ebdbb2", muted: "#bfb097", faint: "#b9b0a6", accent: "#fabd2f", "accent-fg": "#282828", "accent-soft": "rgba(250,189,47,.14)",
    ok: "#cfd22b", warn: "#febd86", err: "#febbb4", info: "#bdcfc8", hover: "rgba(255,255,255,.04)", selected: "rgba(250,189,47,.18)",
  }),
  t("catppuccin-mocha", "Catppuccin Mocha", "dark", {
    bg: "#1e1e2e", sidebar: "#181825", panel: "#232336", raised: "#2a2b3d", border: "#313244", "border-strong": "#45475a",
    text: "#cdd6f4", muted: "#a6adc8", faint: "#a3a6b8", accent: "#cba6f7", "accent-fg": "#1e1e2e", "accent-soft": "rgba(203,166,247,.15)",
    ok: "#a6e3a1", warn: "#f9e2af", err: "#f6a7bd", info: "#9abffb", hover: "rgba(255,255,255,.04)", selected: "rgba(203,166,247,.2)",
  }),
  t("zorvi-light", "Zorvi Light", "light", {
    bg: "#ffffff", sidebar: "#f6f7f9", panel: "#fbfbfc", raised: "#ffffff", border: "#e4e7ec", "border-strong": "#cfd4dc",
    text: "#141821", muted: "#5b6474", faint: "#5c6576", accent: "#2b56e4", "accent-fg": "#ffffff", "accent-soft": "rgba(59,99,230,.09)",
    ok: "#106430", warn: "#8d4107", err: "#a71b1b", info: "#124cca", hover: "rgba(15,23,42,.045)", selected: "rgba(59,99,230,.12)",
  }),
  t("solarized-light", "Solarized Light", "light", {
    bg: "#fdf6e3", sidebar: "#f5eed9", panel: "#fbf4e0", raised: "#fffaf0", border: "#e6dfc8", "border-strong": "#d3cbb1",
    text: "#3b4a50", muted: "#506268", faint: "#556262", accent: "#1b6396", "accent-fg": "#fdf6e3", "accent-soft": "rgba(38,139,210,.12)",
    ok: "#4c5700", warn: "#684f00", err: "#9d1d1a", info: "#185c57", hover: "rgba(0,0,0,.04)", selected: "rgba(38,139,210,.15)",
  }),
  t("catppuccin-latte", "Catppuccin Latte", "light", {
    bg: "#eff1f5", sidebar: "#e6e9ef", panel: "#f3f4f8", raised: "#ffffff", border: "#dce0e8", "border-strong": "#ccd0da",
    text: "#4c4f69", muted: "#575a6c", faint: "#575a6b", accent: "#7315ed", "accent-fg": "#ffffff", "accent-soft": "rgba(136,57,239,.1)",
    ok: "#235818", warn: "#6c450e", err: "#990b2a", info: "#0843b7", hover: "rgba(0,0,0,.04)", selected: "rgba(136,57,239,.13)",
  }),
  t("github-light", "GitHub Light", "light", {
    bg: "#ffffff", sidebar: "#f6f8fa", panel: "#fafbfc", raised: "#ffffff", border: "#d0d7de", "border-strong": "#afb8c1",
    text: "#1f2328", muted: "#59636e", faint: "#5c6571", accent: "#0861c9", "accent-fg": "#ffffff", "accent-soft": "rgba(9,105,218,.08)",
    ok: "#15652c", warn: "#764f00", err: "#a61b25", info: "#0754ae", hover: "rgba(208,215,222,.32)", selected: "rgba(9,105,218,.12)",
  }),
  t("rose-pine-dawn", "Rosé Pine Dawn", "light", {
    bg: "#faf4ed", sidebar: "#f4ede8", panel: "#fbf6f1", raised: "#fffaf3", border: "#e8dfd8", "border-strong": "#dfdad9",
    text: "#464261", muted: "#605d76", faint: "#635d70", accent: "#6d5685", "accent-fg": "#ffffff", "accent-soft": "rgba(144,122,169,.12)",
    ok: "#33585f", warn: "#76490c", err: "#813d51", info: "#22596f", hover: "rgba(0,0,0,.035)", selected: "rgba(144,122,169,.15)",
  }),
];

export function isTokens(v: unknown): v is Tokens {
  return isRecord(v) && TOKEN_NAMES.every((n) => typeof v[n] === "string");
}

export function customThemes(): Theme[] {
  const v = readJSON(KEYS.themeCustom);
  if (!Array.isArray(v)) return [];
  return v.filter(
    (x): x is Theme =>
      isRecord(x) && typeof x.id === "string" && typeof x.name === "string" && (x.mode === "dark" || x.mode === "light") && isTokens(x.tokens),
  );
}

/** The stored choice, with old values mapped; null means follow the system. */
export function storedThemeId(raw: string | null, known: string[]): string | null {
  if (raw === "dark") return "zorvi";
  if (raw === "light") return "zorvi-light";
  return raw !== null && known.includes(raw) ? raw : null;
}

export function resolveTheme(raw: string | null, prefersDark: boolean, custom: Theme[] = []): Theme {
  const all = [...BUILTIN_THEMES, ...custom];
  const id = storedThemeId(raw, all.map((x) => x.id)) ?? (prefersDark ? "zorvi" : "zorvi-light");
  return all.find((x) => x.id === id)!;
}

export function systemPrefersDark(): boolean {
  try {
    return globalThis.matchMedia?.("(prefers-color-scheme: dark)").matches ?? true;
  } catch {
    return true;
  }
}

export function currentTheme(): Theme {
  return resolveTheme(readText(KEYS.theme), systemPrefersDark(), customThemes());
}

/** Whether no theme is chosen, so the system's light or dark preference decides. */
export function followsSystem(): boolean {
  return storedThemeId(readText(KEYS.theme), [...BUILTIN_THEMES, ...customThemes()].map((x) => x.id)) === null;
}

/**
 * Applies a theme and records it for the boot script of the next load. `data-theme-follows` tells the desktop shell
 * to give the window the system's preference back instead of the mode shown.
 */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (followsSystem()) root.dataset.themeFollows = "system";
  else delete root.dataset.themeFollows;
  root.dataset.theme = theme.mode;
  root.style.colorScheme = theme.mode;
  for (const n of TOKEN_NAMES) root.style.setProperty(`--color-${n}`, theme.tokens[n]);
  writeJSON(KEYS.themeResolved, { mode: theme.mode, tokens: theme.tokens });
}

export function chooseTheme(id: string | null): Theme {
  writeText(KEYS.theme, id);
  const theme = currentTheme();
  applyTheme(theme);
  return theme;
}
