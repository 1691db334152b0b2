// Which controls of a page a user cannot reach: cut off by the viewport or by
// a clipping box, rather than inside a panel that scrolls to them.
import type { Page } from "playwright-core";

export interface Unreachable {
  what: string;
  rect: [number, number, number, number];
  why: string;
}

export function unreachableControls(page: Page): Promise<Unreachable[]> {
  return page.evaluate(() => {
    const SELECTOR = 'button, a[href], input, select, textarea, [role="tab"], [tabindex]:not([tabindex="-1"])';
    const SLACK = 1;
    const out: { what: string; rect: [number, number, number, number]; why: string }[] = [];
    const describe = (el: Element) => {
      const label = el.getAttribute("aria-label") || el.getAttribute("data-testid") || (el.textContent ?? "").trim().slice(0, 40);
      return `${el.tagName.toLowerCase()}${el.className ? "." + String(el.className).split(" ").join(".") : ""} "${label}"`;
    };
    for (const el of document.querySelectorAll<HTMLElement>(SELECTOR)) {
      const cs = getComputedStyle(el);
      if (cs.display === "none" || cs.visibility === "hidden" || el.closest("[inert]")) continue;
      let r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      let why = "";
      for (let a = el.parentElement; a && !why; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.display === "none") break;
        const ar = a.getBoundingClientRect();
        for (const axis of ["x", "y"] as const) {
          const overflow = axis === "x" ? s.overflowX : s.overflowY;
          if (overflow === "visible") continue;
          const scrolls = (overflow === "auto" || overflow === "scroll") &&
            (axis === "x" ? a.scrollWidth > a.clientWidth : a.scrollHeight > a.clientHeight);
          const [lo, hi, alo, ahi] = axis === "x" ? [box.left, box.right, ar.left, ar.right] : [box.top, box.bottom, ar.top, ar.bottom];
          if (lo >= alo - SLACK && hi <= ahi + SLACK) continue;
          if (scrolls) {
            // reachable by scrolling this panel: from here on the panel itself counts
            if (axis === "x") box = { ...box, left: Math.max(box.left, ar.left), right: Math.min(box.right, ar.right) };
            else box = { ...box, top: Math.max(box.top, ar.top), bottom: Math.min(box.bottom, ar.bottom) };
            continue;
          }
          why = `clipped by ${describe(a)} (${axis})`;
        }
      }
      if (!why && (box.left < -SLACK || box.top < -SLACK || box.right > innerWidth + SLACK || box.bottom > innerHeight + SLACK)) {
        const doc = document.scrollingElement!;
        const pageScrolls = doc.scrollHeight > doc.clientHeight && getComputedStyle(document.body).overflowY !== "hidden";
        if (!(pageScrolls && box.left >= -SLACK && box.right <= innerWidth + SLACK)) why = "outside the viewport";
      }
      r = el.getBoundingClientRect();
      if (why) out.push({ what: describe(el), rect: [r.left, r.top, r.right, r.bottom].map(Math.round) as [number, number, number, number], why });
    }
    if (document.documentElement.scrollWidth > innerWidth + SLACK) {
      out.push({ what: "page", rect: [0, 0, document.documentElement.scrollWidth, 0], why: "the page scrolls sideways" });
    }
    return out;
  });
}

/** Buttons, tabs and badges whose label does not fit (names cut on purpose with an ellipsis aside). */
export function overflowingLabels(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>('button, [role="tab"], .badge, .field-label, .popover-title, .picker-heading')) {
      if (el.closest("[inert]") || el.getBoundingClientRect().width === 0) continue;
      const cutOnPurpose = [el, ...el.querySelectorAll<HTMLElement>("*")].some((e) => getComputedStyle(e).textOverflow === "ellipsis");
      if (cutOnPurpose) continue;
      if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 2) {
        out.push(`${el.tagName.toLowerCase()}.${String(el.className).split(" ").join(".")} "${(el.textContent ?? "").trim().slice(0, 40)}" ${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight}`);
      }
    }
    return out;
  });
}

/** Whether CJK text draws real glyphs rather than the same empty box for every character. */
export function drawsGlyphs(page: Page, a: string, b: string): Promise<boolean> {
  return page.evaluate(
    ([a, b]) => {
      const family = getComputedStyle(document.body).fontFamily;
      const draw = (ch: string) => {
        const c = document.createElement("canvas");
        c.width = c.height = 48;
        const x = c.getContext("2d")!;
        x.font = `32px ${family}`;
        x.fillText(ch, 4, 38);
        return c.toDataURL();
      };
      const blank = draw("");
      return draw(a) !== draw(b) && draw(a) !== blank;
    },
    [a, b] as const,
  );
}
