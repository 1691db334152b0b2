// The sidebar's row preferences against the stand-in, in Chromium: panes
// shown flat or nested, and the model and context of agent rows.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { BASE, openBrowser, resetStandIn, seedStorage, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });
const SESSION = "c0ffee01-aaaa-bbbb-cccc-000000000001";
const CHAT = BASE + "/session/main?view=chat&node=zorvi%3A1";

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
});
afterEach(async () => {
  await b?.close();
});

const tree = (page: Page) => page.getByTestId("workspace-tree");
/** How far a row's text starts from the tree's edge. */
const indent = (page: Page, node: string) =>
  tree(page).locator(`[data-node="${node}"] .node-title`).evaluate((el) => Math.round(el.getBoundingClientRect().left - el.closest("nav")!.getBoundingClientRect().left));
const prefs = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("zorvi.sidebar.prefs") ?? "null"));

describe("sidebar rows", () => {
  for (const theme of ["dark", "light"] as const)
    it(`panes are flat under the workspace unless the setting nests them under their tab (${theme})`, async () => {
      b = await openBrowser({ colorScheme: theme });
      await seedStorage(b.page, {});
      await b.page.goto(CHAT);
      await tree(b.page).locator('[data-node="%8"]').waitFor();
      // flat by default: a pane starts where a tab starts, and names the tab it is in
      expect(await indent(b.page, "%8")).toBe(await indent(b.page, "zorvi:2"));
      expect(await tree(b.page).locator('[data-node="%8"] .node-sub').innerText()).toBe("zsh");
      await b.page.getByTestId("workspace-tree").screenshot({ path: `${OUT}/sidebar-flat-${theme}.png` });

      await b.page.getByTestId("open-settings").click();
      const dialog = b.page.getByRole("dialog", { name: "Settings" });
      await dialog.getByLabel("Flatten panes").click();
      await expect.poll(() => prefs(b.page)).toMatchObject({ flattenPanes: false });
      await b.page.keyboard.press("Escape");
      await expect.poll(async () => (await indent(b.page, "%8")) - (await indent(b.page, "zorvi:2"))).toBeGreaterThan(10);
      expect(await tree(b.page).locator('[data-node="%8"] .node-sub').count()).toBe(0);
      await b.page.reload();
      await tree(b.page).locator('[data-node="%8"]').waitFor();
      expect((await indent(b.page, "%8")) - (await indent(b.page, "zorvi:2"))).toBeGreaterThan(10);
      await b.page.getByTestId("workspace-tree").screenshot({ path: `${OUT}/sidebar-nested-${theme}.png` });
    });

  it("agent rows show their context, and with subtitles on the model and context under the row", async () => {
    b = await openBrowser();
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    const row = tree(b.page).locator('[data-node="zorvi:1"]');
    await row.waitFor();
    const status = { source: "claude", session: SESSION, status: "working", modelName: "claude-opus-4", contextRemaining: 42 };
    // the stream may still be opening: push until the row shows it
    await expect
      .poll(async () => {
        await web({ push: [{ target: "", message: { agentStatus: status } }] });
        return row.locator(".node-context").count();
      })
      .toBe(1);
    expect([await row.locator(".node-context").innerText(), await row.locator(".node-context").getAttribute("aria-label")]).toEqual(["42%", "42% context left"]);
    expect(await row.locator(".node-sub").innerText()).toBe("claude");

    await b.page.getByTestId("open-settings").click();
    const dialog = b.page.getByRole("dialog", { name: "Settings" });
    await dialog.getByLabel("Model and context under agents").click();
    await expect.poll(() => row.locator(".node-sub").innerText()).toBe("claude-opus-4 · 42% context left");
    expect(await row.locator(".node-context").count()).toBe(0);
    await dialog.getByLabel("Context as used").click();
    await expect.poll(() => row.locator(".node-sub").innerText()).toBe("claude-opus-4 · 58% context used");
    expect(await prefs(b.page)).toMatchObject({ agentSubtitles: true, contextUsed: true });
    // a later status that names only the context keeps the model
    await web({ push: [{ target: "", message: { agentStatus: { source: "claude", session: SESSION, status: "working", contextRemaining: 10 } } }] });
    await expect.poll(() => row.locator(".node-sub").innerText()).toBe("claude-opus-4 · 90% context used");
    await b.page.keyboard.press("Escape");
    await b.page.getByTestId("workspace-tree").screenshot({ path: `${OUT}/sidebar-subtitles.png` });
  });
});
