// Colour-scheme reports to programs in the terminal: the one-off query
// (CSI ? 996 n) and the unsolicited reports of private mode 2031.

export type SchemeMode = "dark" | "light";

const ESC = "\x1b";
export const MODE_2031 = 2031;

export function schemeReport(mode: SchemeMode): string {
  return `${ESC}[?997;${mode === "dark" ? 1 : 2}n`;
}

/** "#abc" or "#aabbcc" as an X11 "rgb:aaaa/bbbb/cccc" colour; null otherwise. */
export function xColor(css: string): string | null {
  let hex = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(css.trim())?.[1];
  if (!hex) return null;
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  const parts = [0, 2, 4].map((i) => hex!.slice(i, i + 2).toLowerCase());
  return `rgb:${parts.map((p) => p + p).join("/")}`;
}

/** OSC 10 and 11 with the new colours, or nothing when either is not plain hex. */
export function colorOscs(fg: string, bg: string): string {
  const f = xColor(fg);
  const b = xColor(bg);
  if (!f || !b) return "";
  return `${ESC}]10;${f}${ESC}\\${ESC}]11;${b}${ESC}\\`;
}

export class ColorSchemeState {
  reporting = false;

  /** Params of a CSI ? … h / l; true when mode 2031 is among them. */
  setMode(params: readonly (number | number[])[], on: boolean): void {
    if (params.some((p) => p === MODE_2031)) this.reporting = on;
  }

  /** Answer to CSI ? 2031 $ p (DECRQM). */
  modeReport(): string {
    return `${ESC}[?${MODE_2031};${this.reporting ? 1 : 2}$y`;
  }

  /** A full reset turns the reports off. */
  reset(): void {
    this.reporting = false;
  }

  /** What to type when the theme changed, or "" when no report is wanted. */
  changeReport(mode: SchemeMode, colors: { fg: string; bg: string }, withOscs: boolean): string {
    if (!this.reporting) return "";
    return (withOscs ? colorOscs(colors.fg, colors.bg) : "") + schemeReport(mode);
  }
}
