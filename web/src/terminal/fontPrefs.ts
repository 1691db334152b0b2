import { FONT_SIZE_DEFAULT, FONT_SIZE_MAX, FONT_SIZE_MIN, getTerminalPrefs, normalizeTerminalPrefs, setTerminalPrefs, type TerminalPrefs, notifyTerminalPrefs } from "./prefs";
// Font choices: the preset UI and terminal fonts, and putting the chosen UI
// font and size on the page. Terminals take their font from their own view.

export interface FontPreset {
  id: string;
  /** Shown as is: a family name, or a label key for the generic choices. */
  name: string;
  labelKey?: string;
}

export const UI_FONTS: FontPreset[] = [
  { id: "", name: "Inter", labelKey: "settings.fontDefault" },
  { id: "Space Grotesk", name: "Space Grotesk" },
  { id: "system", name: "", labelKey: "settings.fontSystemUi" },
];

export const TERMINAL_FONTS: FontPreset[] = [
  { id: "", name: "JetBrainsMono Nerd Font", labelKey: "settings.fontDefault" },
  { id: "system", name: "", labelKey: "settings.fontSystemMono" },
  { id: "JetBrains Mono", name: "JetBrains Mono" },
];

const TERMINAL_STACKS: Record<string, string> = {
  "": '"JetBrainsMono Nerd Font", "JetBrains Mono", ui-monospace, monospace',
  "JetBrainsMono Nerd Font": '"JetBrainsMono Nerd Font", "JetBrains Mono", ui-monospace, monospace',
  "JetBrains Mono": '"JetBrains Mono", ui-monospace, monospace',
  system: "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace",
};

/** The CSS family list for a terminal font id; an imported id falls back to the presets. */
export function fontStack(id: string): string {
  return TERMINAL_STACKS[id] ?? `"${id.replace(/["\\]/g, "")}", "JetBrains Mono", monospace`;
}

const UI_STACKS: Record<string, string> = {
  "": '"Inter Variable", "Inter", system-ui, -apple-system, "Segoe UI", "Noto Sans", var(--font-cjk), sans-serif',
  "Space Grotesk": '"Space Grotesk", "Inter Variable", system-ui, var(--font-cjk), sans-serif',
  system: 'system-ui, -apple-system, "Segoe UI", "Noto Sans", var(--font-cjk), sans-serif',
};

/** The CSS family list for a UI font id; an unknown (imported) id falls back to the default preset. */
export function uiFontStack(id: string): string {
  return UI_STACKS[id] ?? `"${id.replace(/["\\]/g, "")}", ${UI_STACKS[""]}`;
}

/** Steps the size by `delta` within the allowed range (0 resets). */
export function steppedSize(size: number, delta: number): number {
  if (delta === 0) return FONT_SIZE_DEFAULT;
  return Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, Math.round(size) + delta));
}

/** Puts the UI font and the app font size on the root element. */
export function applyAppFont(p: Pick<TerminalPrefs, "uiFont" | "appFontSize">, root: HTMLElement = document.documentElement): void {
  root.style.setProperty("--app-font-size", `${p.appFontSize}px`);
  if (p.uiFont === "") root.style.removeProperty("--font-sans");
  else root.style.setProperty("--font-sans", uiFontStack(p.uiFont));
}

/**
 * Stores a change to the preferences, applies it to the page and to every
 * open terminal. The font size is one setting for both the page and the
 * terminals.
 */
export function updateTerminalPrefs(patch: Partial<TerminalPrefs>): TerminalPrefs {
  const merged = { ...getTerminalPrefs(), ...patch };
  if (patch.fontSize !== undefined && patch.appFontSize === undefined) merged.appFontSize = patch.fontSize;
  const next = normalizeTerminalPrefs(merged);
  setTerminalPrefs(next);
  notifyTerminalPrefs();
  applyAppFont(next);
  // the terminal code is loaded with the session page; this reuses it
  void import("./service").then((m) => m.applyTerminalPrefs(next)).catch(() => undefined);
  return next;
}
