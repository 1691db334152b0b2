// Window glass settings: stored as the shell reads them, shown on the root
// element; offered only when the shell says it can draw glass.
import { desktopGlobal } from "../platform/bridge";
import { KEYS, readText, writeText } from "../storage/storage";

export type GlassStyle = "sidebar" | "regular" | "clear";
export interface Glass {
  enabled: boolean;
  style: GlassStyle;
  transparency: number;
}
export const GLASS_DEFAULT: Glass = { enabled: false, style: "sidebar", transparency: 10 };

export function glassOffered(): boolean {
  return desktopGlobal()?.glass === true;
}

export function parseGlass(enabled: string | null, style: string | null, transparency: string | null): Glass {
  const n = transparency !== null && /^\d+$/.test(transparency) ? Math.min(50, Number(transparency)) : GLASS_DEFAULT.transparency;
  return {
    enabled: enabled === "on",
    style: style === "regular" || style === "clear" ? style : "sidebar",
    transparency: n,
  };
}

export function readGlass(): Glass {
  return parseGlass(readText(KEYS.windowGlass), readText(KEYS.glassStyle), readText(KEYS.glassTransparency));
}

/** Defaults are stored as absent keys, so the shell sees only real choices. */
export function writeGlass(g: Glass): void {
  writeText(KEYS.windowGlass, g.enabled ? "on" : null);
  writeText(KEYS.glassStyle, g.style === "sidebar" ? null : g.style);
  const t = Math.min(50, Math.max(0, Math.round(g.transparency)));
  writeText(KEYS.glassTransparency, t === GLASS_DEFAULT.transparency ? null : String(t));
}

export function applyGlass(g: Glass, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("zorvi-glass", g.enabled);
  if (g.transparency === GLASS_DEFAULT.transparency) root.style.removeProperty("--glass-transparency");
  else root.style.setProperty("--glass-transparency", `${g.transparency}%`);
}
