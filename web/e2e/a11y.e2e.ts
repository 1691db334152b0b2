// Contrast of every visible text, and the keyboard through every dialog and
// menu, in Chromium with both themes.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { BASE, control, openBrowser, resetStandIn, seedStorage, settled, web, type Browser } from "./harness";
import { lowContrastTexts } from "./textContrast";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });

let b: Browser | null = null;
beforeEach(async () => {
  await resetStandIn();
});
afterEach(async () => {
  await b?.close();
  b = null;
});

const UNREACHABLE = { status: 502, error: "ssh bridge to me@locked failed: dial: ssh exited (Permission denied (publickey).)" };
const recent = JSON.stringify(["dev@build-01", "old-box", "me@locked"]);

async function scriptHosts(local: Record<string, unknown> = { version: "0.5.0", hostname: "atlas.local" }) {
  await web({ hosts: { "": local, "dev@build-01": { version: "0.4.22" }, "old-box": { version: "0.2.0" }, "me@locked": { fail: UNREACHABLE } } });
}

async function expectReadable(page: Page, view: string) {
  // fades change what is seen while they run; wait for the ones that end
  await page.evaluate(() =>
    Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => undefined))),
  );
  const bad = await lowContrastTexts(page, 4.5, 11);
  expect(bad, view).toEqual([]);
}

/** The focused element's ring, if any part of it is cut off by a clipping box. */
function ringClipped(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return null;
    // the ring is an outline, or a box-shadow spread on the field or on the box around it
    const ringOf = (e: HTMLElement): number | null => {
      const s = getComputedStyle(e);
      if (s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0) return parseFloat(s.outlineWidth) + parseFloat(s.outlineOffset);
      const spread = /(-?[\d.]+)px(?![^(]*\))\s*$/.exec(s.boxShadow.split(/,(?![^(]*\))/).pop() ?? "");
      return s.boxShadow !== "none" && spread ? parseFloat(spread[1]!) : null;
    };
    let ringEl: HTMLElement = el;
    let grow = ringOf(el);
    if (grow === null && el.parentElement) {
      ringEl = el.parentElement;
      grow = ringOf(ringEl);
    }
    if (grow === null) return `${el.tagName} ${el.className}: no focus ring`;
    const r = ringEl.getBoundingClientRect();
    const ring = { l: r.left - grow, t: r.top - grow, r: r.right + grow, b: r.bottom + grow };
    for (let a = ringEl.parentElement; a; a = a.parentElement) {
      const as = getComputedStyle(a);
      if (as.overflowX === "visible" && as.overflowY === "visible") continue;
      const ar = a.getBoundingClientRect();
      // a scrolled panel clips only what lies past its edges on purpose
      if (ring.l < ar.left - 0.5 || ring.r > ar.right + 0.5 || ring.t < ar.top - 0.5 || ring.b > ar.bottom + 0.5)
        return `${el.tagName}.${el.className} ring cut by ${a.tagName}.${a.className}`;
    }
    return null;
  });
}

const focusedInside = (page: Page, selector: string) => page.evaluate((sel) => !!document.activeElement?.closest(sel), selector);
const focusedLabel = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el ? el.getAttribute("aria-label") || el.textContent?.trim() || el.tagName : null;
  });

/** Tabs forward and back through a dialog: focus never leaves it. */
async function walk(page: Page, selector: string, presses = 12) {
  for (const key of ["Tab", "Shift+Tab"]) {
    for (let i = 0; i < presses; i++) {
      await page.keyboard.press(key);
      expect(await focusedInside(page, selector), `${key} #${i + 1} stays in ${selector}`).toBe(true);
      expect(await ringClipped(page), `${key} #${i + 1}`).toBeNull();
    }
  }
}

for (const theme of ["dark", "light"] as const) {
  describe(`${theme} theme`, () => {
    it("the connect page, its notice and the install dialog are readable", async () => {
      b = await openBrowser({ colorScheme: theme });
      await scriptHosts({ fail: { status: 502, error: "gateway unavailable: connection refused" } });
      await seedStorage(b.page, { "zorvi.recentHosts": recent, "zorvi.hostNames": JSON.stringify({ "dev@build-01": "Build server" }) });
      await b.page.goto(BASE + "/");
      await b.page.locator('[data-host="me@locked"] [data-state="unreachable"]').waitFor();
      await b.page.locator('[data-host="old-box"] [data-state="outdated"]').waitFor();
      await expectReadable(b.page, "connect page");
      await b.page.locator('[data-host="me@locked"] .machine-main').click();
      await b.page.getByTestId("host-problem").waitFor();
      await expectReadable(b.page, "connect page with a notice");
      await b.page.locator('[data-host=""] .machine-main').click();
      await b.page.getByRole("dialog").waitFor();
      await settled(b.page);
      await expectReadable(b.page, "install dialog");
      await b.page.screenshot({ path: `${OUT}/install-dialog-${theme}.png` });
    });

    it("the session page, the picker, the update notice and the offline overlay are readable", async () => {
      b = await openBrowser({ colorScheme: theme, width: 1280 });
      await scriptHosts({ version: "0.4.0", hostname: "atlas.local" });
      await seedStorage(b.page, { "zorvi.recentHosts": recent });
      await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A2");
      const nag = b.page.getByRole("dialog", { name: "Update the host daemon" });
      await nag.waitFor();
      await settled(b.page);
      await expectReadable(b.page, "update notice");
      await b.page.keyboard.press("Escape");
      await b.page.getByTestId("workspace-tree").locator(".node").first().waitFor();
      await expectReadable(b.page, "session page");
      await b.page.getByTestId("tab-add").click();
      await b.page.locator('[data-testid="machine-picker"] [data-host="me@locked"] [data-state="unreachable"]').waitFor();
      await b.page.locator('[data-testid="picker-muxes"] [data-mux]').first().waitFor();
      await expectReadable(b.page, "machine picker");
      await b.page.screenshot({ path: `${OUT}/picker-${theme}.png` });
      await b.page.keyboard.press("Escape");
      await control({ rules: [{ path: "/gateway/events", status: 502, json: { error: "gateway unavailable: connection refused" } }] });
      await web({ drop_events: [""] });
      await b.page.getByTestId("offline-overlay").waitFor({ timeout: 15_000 });
      await expectReadable(b.page, "offline overlay");
    });

    it("the not-found page is readable", async () => {
      b = await openBrowser({ colorScheme: theme });
      await seedStorage(b.page, {});
      await b.page.goto(BASE + "/nothing/here");
      await b.page.getByRole("link").first().waitFor();
      await expectReadable(b.page, "not found");
    });
  });
}

describe("keyboard", () => {
  it("the install dialog keeps focus inside and Escape gives it back to the row", async () => {
    b = await openBrowser();
    await scriptHosts({ fail: { status: 502, error: "gateway unavailable: connection refused" } });
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/");
    const row = b.page.locator('[data-host=""] .machine-main');
    await b.page.locator('[data-host=""] [data-state="unreachable"]').waitFor();
    await row.focus();
    await b.page.keyboard.press("Enter");
    await b.page.getByRole("dialog").waitFor();
    expect(await focusedInside(b.page, '[role="dialog"]')).toBe(true);
    await walk(b.page, '[role="dialog"]');
    await b.page.keyboard.press("Escape");
    await b.page.getByRole("dialog").waitFor({ state: "detached" });
    expect(await row.evaluate((el) => el === document.activeElement)).toBe(true);
  });

  it("the update notice keeps focus inside and Escape closes it", async () => {
    b = await openBrowser();
    await scriptHosts({ version: "0.4.0", hostname: "atlas.local" });
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=chat");
    const nag = b.page.getByRole("dialog", { name: "Update the host daemon" });
    await nag.waitFor();
    expect(await focusedInside(b.page, '[role="dialog"]')).toBe(true);
    await walk(b.page, '[role="dialog"]', 6);
    await b.page.keyboard.press("Escape");
    await nag.waitFor({ state: "detached" });
    expect(await focusedInside(b.page, '[role="dialog"]')).toBe(false);
  });

  it("the machine picker keeps focus inside and gives it back to the new-tab button", async () => {
    b = await openBrowser();
    await scriptHosts();
    await seedStorage(b.page, { "zorvi.recentHosts": recent });
    await b.page.goto(BASE + "/session/main?view=chat");
    const add = b.page.getByTestId("tab-add");
    await add.focus();
    await b.page.keyboard.press("Enter");
    await b.page.getByTestId("machine-picker").waitFor();
    await b.page.locator('[data-testid="picker-muxes"] [data-mux]').first().waitFor();
    expect(await focusedLabel(b.page)).toBe("Another host (user@host#port)");
    await walk(b.page, '[data-testid="machine-picker"]');
    await b.page.keyboard.press("Escape");
    await b.page.getByTestId("machine-picker").waitFor({ state: "detached" });
    expect(await add.evaluate((el) => el === document.activeElement)).toBe(true);
  });

  it("Escape from a machine's menu gives focus back to its button; rows show an uncut focus ring", async () => {
    b = await openBrowser();
    await scriptHosts();
    await seedStorage(b.page, { "zorvi.recentHosts": recent });
    await b.page.goto(BASE + "/");
    await b.page.locator('[data-host="old-box"] [data-state="outdated"]').waitFor();
    await b.page.locator("body").focus();
    for (let i = 0; i < 12; i++) {
      await b.page.keyboard.press("Tab");
      expect(await ringClipped(b.page), `Tab #${i + 1} on ${await focusedLabel(b.page)}`).toBeNull();
    }
    const more = b.page.locator('[data-host="old-box"] .machine-more');
    await more.focus();
    await b.page.keyboard.press("Enter");
    await b.page.getByRole("menu").waitFor();
    expect(await focusedInside(b.page, '[role="menu"]')).toBe(true);
    await b.page.keyboard.press("ArrowDown");
    await b.page.keyboard.press("Escape");
    await b.page.getByRole("menu").waitFor({ state: "detached" });
    expect(await more.evaluate((el) => el === document.activeElement)).toBe(true);
  });

  it("under the offline overlay the stale panels take no clicks or focus", async () => {
    b = await openBrowser();
    await scriptHosts();
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A2");
    await b.page.getByTestId("workspace-tree").locator(".node").first().waitFor();
    await control({ rules: [{ path: "/gateway/events", status: 502, json: { error: "gateway unavailable: connection refused" } }] });
    await web({ drop_events: [""] });
    await b.page.getByTestId("offline-overlay").waitFor({ timeout: 15_000 });
    const sidebarNode = b.page.locator('[data-node="zorvi:1"]');
    await sidebarNode.click({ force: true, timeout: 2_000 }).catch(() => undefined);
    expect(new URL(b.page.url()).searchParams.get("node")).toBe("zorvi:2");
    for (let i = 0; i < 15; i++) {
      await b.page.keyboard.press("Tab");
      expect(await focusedInside(b.page, ".session-panels"), `Tab #${i + 1}`).toBe(false);
    }
  });
});
