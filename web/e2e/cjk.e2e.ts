// Japanese, Korean and Chinese: real glyphs, and labels that fit.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { BASE, openBrowser, resetStandIn, seedStorage, web, type Browser } from "./harness";
import { drawsGlyphs, overflowingLabels, unreachableControls } from "./reach";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });

let b: Browser | null = null;
beforeEach(async () => {
  await resetStandIn();
  await web({ hosts: { "": { version: "0.5.0", hostname: "atlas.local" }, "old-box": { version: "0.2.0" } } });
});
afterEach(async () => {
  await b?.close();
  b = null;
});

const LANGS = [
  ["ja", "設", "定"],
  ["ko", "설", "정"],
  ["zh-Hans", "设", "置"],
  ["zh-Hant", "設", "置"],
] as const;

describe.each(LANGS)("%s", (lang, a, c) => {
  it.each([
    ["dark", 768],
    ["light", 1024],
  ] as const)("%s theme at %i px: glyphs render and every label fits", async (theme, width) => {
    b = await openBrowser({ colorScheme: theme, width, height: 760 });
    await seedStorage(b.page, { "zorvi.language": lang, "zorvi.recentHosts": JSON.stringify(["old-box"]) });
    await b.page.goto(BASE + "/");
    await b.page.locator('[data-host="old-box"] [data-state="outdated"]').waitFor();
    expect(await b.page.evaluate(() => document.documentElement.lang)).toBe(lang);
    expect(await drawsGlyphs(b.page, a, c)).toBe(true);
    expect(await overflowingLabels(b.page), "connect page").toEqual([]);
    await b.page.screenshot({ path: `${OUT}/cjk-${lang}-connect-${theme}.png` });

    await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A2");
    await b.page.getByTestId("chat").waitFor();
    await b.page.getByTestId("workspace-tree").locator(".node").first().waitFor();
    expect(await unreachableControls(b.page), "session page").toEqual([]);
    expect(await overflowingLabels(b.page), "session page").toEqual([]);
    await b.page.screenshot({ path: `${OUT}/cjk-${lang}-session-${theme}-${width}.png` });
    await b.page.getByTestId("tab-add").click();
    await b.page.getByTestId("machine-picker").locator("[data-mux]").first().waitFor();
    expect(await overflowingLabels(b.page), "picker").toEqual([]);
    await b.page.screenshot({ path: `${OUT}/cjk-${lang}-picker-${theme}.png` });
  });
});
