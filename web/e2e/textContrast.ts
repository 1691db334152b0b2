// The contrast of every text a user can see on a page, from the colours
// Chromium computed: the text's colour over the backgrounds stacked under it.
import type { Page } from "playwright-core";
import { contrastRatio, flatten, over, parseColor, type Rgba } from "../src/appearance/contrast";

interface Sample {
  text: string;
  where: string;
  color: string;
  opacity: number;
  /** Background colours from the element outwards. */
  layers: string[];
  fontSize: number;
}

export interface LowContrast {
  text: string;
  where: string;
  ratio: number;
  fontSize: number;
}

function collect(page: Page): Promise<Sample[]> {
  return page.evaluate(() => {
    const out: Sample[] = [];
    const where = (el: Element) =>
      [el, el.parentElement, el.parentElement?.parentElement]
        .filter(Boolean)
        .map((e) => `${e!.tagName.toLowerCase()}${e!.className && typeof e!.className === "string" ? "." + e!.className.trim().split(/\s+/).join(".") : ""}`)
        .join(" < ");
    const layersOf = (el: Element) => {
      const layers: string[] = [];
      let opacity = 1;
      for (let a: Element | null = el; a; a = a.parentElement) {
        const s = getComputedStyle(a);
        opacity *= Number(s.opacity);
        layers.push(s.backgroundColor);
      }
      return { layers, opacity };
    };
    const seen = (el: Element) => {
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1 || r.bottom < 0 || r.right < 0 || r.top > innerHeight || r.left > innerWidth) return false;
      const s = getComputedStyle(el);
      if (s.visibility !== "visible" || el.closest("[inert], :disabled, [aria-disabled='true'], .is-disabled")) return false;
      // covered by something else (a dialog's backdrop, an overlay)
      const x = Math.min(Math.max(r.left + r.width / 2, 0), innerWidth - 1);
      const y = Math.min(Math.max(r.top + r.height / 2, 0), innerHeight - 1);
      const hit = document.elementFromPoint(x, y);
      return !!hit && (el.contains(hit) || hit.contains(el));
    };
    for (const el of document.body.querySelectorAll("*")) {
      if (el.closest("svg, script, style")) continue;
      const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent ?? "").join("").trim();
      const field = el as HTMLInputElement;
      // a switch or a slider has a value but shows no text
      const typed = el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && !["checkbox", "radio", "range", "file", "hidden", "color"].includes(field.type));
      const placeholder = typed && field.placeholder && field.value === "" ? field.placeholder : "";
      if (!own && !placeholder && !(typed && field.value)) continue;
      if (!seen(el)) continue;
      const s = getComputedStyle(el);
      const { layers, opacity } = layersOf(el);
      if (own || (typed && field.value)) out.push({ text: (own || field.value).slice(0, 50), where: where(el), color: s.color, opacity, layers, fontSize: parseFloat(s.fontSize) });
      if (placeholder) {
        const ps = getComputedStyle(el, "::placeholder");
        out.push({ text: `placeholder "${placeholder.slice(0, 40)}"`, where: where(el), color: ps.color, opacity, layers, fontSize: parseFloat(ps.fontSize) });
      }
    }
    return out;
  });
}

const WHITE: Rgba = { r: 255, g: 255, b: 255, a: 1 };

/** Texts under the ratio or smaller than the minimum size. */
export async function lowContrastTexts(page: Page, minRatio: number, minPx: number): Promise<LowContrast[]> {
  const bad: LowContrast[] = [];
  for (const s of await collect(page)) {
    const layers = s.layers.map((l) => parseColor(l)).filter((c): c is Rgba => c !== null && c.a > 0).reverse();
    const bg = flatten(layers, WHITE);
    const fg = parseColor(s.color);
    if (!fg) throw new Error(`unparsed colour ${s.color} of ${s.where}`);
    const ratio = contrastRatio(over({ ...fg, a: fg.a * s.opacity }, bg), bg);
    if (ratio < minRatio || s.fontSize < minPx) bad.push({ text: s.text, where: s.where, ratio: Math.round(ratio * 100) / 100, fontSize: s.fontSize });
  }
  return bad;
}
