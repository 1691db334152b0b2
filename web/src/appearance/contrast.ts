// Colour contrast as WCAG 2 defines it, for CSS colour texts as browsers
// compute them (rgb(), rgba(), color(srgb …), hex).

export interface Rgba {
  r: number;
  g: number;
  b: number;
  /** 0..1 */
  a: number;
}

const clamp255 = (v: number) => Math.min(255, Math.max(0, v));

/** Parses a computed colour; null for anything it does not understand. */
export function parseColor(css: string): Rgba | null {
  const s = css.trim().toLowerCase();
  if (s === "transparent") return { r: 0, g: 0, b: 0, a: 0 };
  const hex = /^#([0-9a-f]{3,8})$/.exec(s)?.[1];
  if (hex) {
    const full = hex.length <= 4 ? [...hex].map((c) => c + c).join("") : hex;
    if (full.length !== 6 && full.length !== 8) return null;
    const n = (i: number) => parseInt(full.slice(i, i + 2), 16);
    return { r: n(0), g: n(2), b: n(4), a: full.length === 8 ? n(6) / 255 : 1 };
  }
  const fn = /^(rgba?|color)\((.*)\)$/.exec(s);
  if (!fn) return null;
  let body = fn[2]!.trim();
  let srgbSpace = false;
  if (fn[1] === "color") {
    if (!body.startsWith("srgb ")) return null;
    body = body.slice(5);
    srgbSpace = true;
  }
  const [channels, alphaPart] = body.includes("/") ? body.split("/") : [body, undefined];
  const parts = channels!.split(/[\s,]+/).filter(Boolean);
  let alpha = alphaPart;
  if (parts.length === 4 && alpha === undefined) alpha = parts.pop();
  if (parts.length !== 3) return null;
  const channel = (p: string) => {
    if (p.endsWith("%")) return (parseFloat(p) / 100) * 255;
    return srgbSpace ? parseFloat(p) * 255 : parseFloat(p);
  };
  const [r, g, b] = parts.map(channel) as [number, number, number];
  const a = alpha === undefined ? 1 : alpha.trim().endsWith("%") ? parseFloat(alpha) / 100 : parseFloat(alpha);
  if ([r, g, b, a].some((v) => !Number.isFinite(v))) return null;
  return { r: clamp255(r), g: clamp255(g), b: clamp255(b), a: Math.min(1, Math.max(0, a)) };
}

/** Paints `top` over an opaque `under`. */
export function over(top: Rgba, under: Rgba): Rgba {
  const a = top.a;
  return { r: top.r * a + under.r * (1 - a), g: top.g * a + under.g * (1 - a), b: top.b * a + under.b * (1 - a), a: 1 };
}

/** The opaque colour of layers painted bottom first onto a base. */
export function flatten(layers: Rgba[], base: Rgba): Rgba {
  return layers.reduce((acc, l) => over(l, acc), { ...base, a: 1 });
}

function channelLuminance(v: number): number {
  const c = v / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function luminance(c: Rgba): number {
  return 0.2126 * channelLuminance(c.r) + 0.7152 * channelLuminance(c.g) + 0.0722 * channelLuminance(c.b);
}

/** Contrast ratio of two opaque colours, 1 to 21. */
export function contrastRatio(a: Rgba, b: Rgba): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** WCAG's floor for body text. */
export const MIN_TEXT_CONTRAST = 4.5;
