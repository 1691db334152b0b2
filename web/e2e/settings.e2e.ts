// The settings dialog on the session page, in Chromium against the stand-in:
// the terminal takes the chosen font and size at once and after a reload.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { BASE, openBrowser, resetStandIn, seedStorage, settled, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });

let b: Browser | null = null;
beforeEach(async () => {
  await resetStandIn();
  await fetch(BASE + "/test/pty", { method: "POST", body: JSON.stringify({ reset: true }) });
});
afterEach(async () => {
  await b?.close();
  b = null;
});

/** The font, size and row height of the terminal on screen. */
function terminalLook(page: Page): Promise<{ family: string; size: number; row: number; cursor: string; blink: boolean; renderer: string } | null> {
  return page.evaluate(() => {
    type View = {
      element: HTMLElement;
      term: { options: { fontFamily?: string; fontSize?: number; cursorStyle?: string; cursorBlink?: boolean } };
      rowHeight(): number;
      renderer(): string;
    };
    const table = (window as unknown as { __zorviTerminals: { live: Set<{ term: View; disposed: boolean }> } }).__zorviTerminals;
    const shown = [...table.live].find((a) => !a.disposed && a.term.element.isConnected);
    if (!shown) return null;
    const o = shown.term.term.options;
    return { family: o.fontFamily ?? "", size: o.fontSize ?? 0, row: shown.term.rowHeight(), cursor: o.cursorStyle ?? "", blink: !!o.cursorBlink, renderer: shown.term.renderer() };
  });
}

async function openSession(opts: { colorScheme?: "dark" | "light"; width?: number; height?: number } = {}): Promise<Page> {
  b = await openBrowser(opts);
  await seedStorage(b.page, {});
  await b.page.goto(`${BASE}/session/main?view=term&node=${encodeURIComponent("api:2")}`);
  await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
  return b.page;
}

describe("settings dialog", () => {
  it("changes the terminal's font, size and cursor, keeps focus inside and gives it back on Escape", async () => {
    const page = await openSession();
    const before = (await terminalLook(page))!;
    expect(before).toMatchObject({ size: 13, cursor: "block", blink: true });
    expect(before.family).toMatch(/^"JetBrainsMono Nerd Font"/);

    const opener = page.getByTestId("open-settings");
    await opener.click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.waitFor();
    await dialog.getByLabel("Terminal font").selectOption("JetBrains Mono");
    await dialog.getByRole("button", { name: "Bigger" }).click();
    await dialog.getByRole("button", { name: "Bigger" }).click();
    await dialog.getByRole("button", { name: "Bigger" }).click();
    await expect.poll(async () => (await terminalLook(page))?.size).toBe(16);
    const after = (await terminalLook(page))!;
    expect(after.family).toMatch(/^"JetBrains Mono", ui-monospace/);
    expect(after.row).toBeGreaterThan(before.row);
    // the page's own text follows the size too
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize)).toBe("16px");

    await dialog.getByRole("tab", { name: "Terminal" }).click();
    await dialog.getByRole("radio", { name: "Bar" }).click();
    await dialog.getByLabel("Blinking cursor").uncheck();
    await dialog.getByLabel("Hardware acceleration").uncheck();
    await expect.poll(() => terminalLook(page)).toMatchObject({ cursor: "bar", blink: false, renderer: "dom" });

    // Tab never leaves the dialog
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))).toBe(true);
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await opener.evaluate((el) => el === document.activeElement)).toBe(true);

    const stored = JSON.parse((await page.evaluate(() => localStorage.getItem("zorvi.terminal.prefs")))!);
    expect(stored).toMatchObject({ terminalFont: "JetBrains Mono", fontSize: 16, appFontSize: 16, cursorStyle: "bar", cursorBlink: false, renderer: "dom" });

    // a fresh page builds its terminal with the stored choice
    await page.reload();
    await page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await expect.poll(() => terminalLook(page)).toMatchObject({ size: 16, cursor: "bar", renderer: "dom", family: expect.stringMatching(/^"JetBrains Mono"/) });
  });

  it("the renderer choice swaps the renderer of every open terminal at once, the parked one too", async () => {
    const page = await openSession();
    await page.locator('[data-node="zorvi:3"]').click();
    await page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    const renderers = () =>
      page.evaluate(() => {
        type Entry = { term: { renderer(): string }; disposed: boolean };
        const table = (window as unknown as { __zorviTerminals: { live: Set<Entry> } }).__zorviTerminals;
        return [...table.live].filter((a) => !a.disposed).map((a) => a.term.renderer());
      });
    await expect.poll(renderers).toEqual(["webgl", "webgl"]);

    await page.getByTestId("open-settings").click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("tab", { name: "Terminal" }).click();
    const gpu = dialog.getByLabel("Hardware acceleration");
    for (const [on, want] of [[false, "dom"], [true, "webgl"]] as const) {
      await gpu.setChecked(on);
      await expect.poll(renderers).toEqual([want, want]);
    }
  });

  it("the theme and language sections take effect on the page", async () => {
    const page = await openSession({ colorScheme: "dark" });
    await page.getByTestId("open-settings").click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("tab", { name: "Theme" }).click();
    await dialog.getByRole("radio", { name: "GitHub Light" }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    expect(await page.evaluate(() => localStorage.getItem("zorvi.theme"))).toBe("github-light");
    await dialog.getByRole("radio", { name: /Follow the system/ }).check();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    expect(await page.evaluate(() => localStorage.getItem("zorvi.theme"))).toBeNull();

    await dialog.getByRole("tab", { name: "Language" }).click();
    await dialog.getByRole("combobox", { name: "Language" }).selectOption("de");
    await page.getByRole("dialog", { name: "Einstellungen" }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("zorvi.language"))).toBe("de");
    await page.getByRole("dialog").getByRole("combobox", { name: "Sprache" }).selectOption("");
    await page.getByRole("dialog", { name: "Settings" }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("zorvi.language"))).toBeNull();
  });

  for (const theme of ["dark", "light"] as const) {
    for (const [size, width, height] of [["wide", 1600, 1000], ["narrow", 720, 900]] as const) {
      it(`screenshots: ${theme}, ${size}`, async () => {
        const page = await openSession({ colorScheme: theme, width, height });
        await page.getByTestId("open-settings").click();
        const dialog = page.getByRole("dialog", { name: "Settings" });
        await dialog.waitFor();
        // let the dialog's fade-in end, or the page behind shows through
        await settled(page);
        await page.screenshot({ path: `${OUT}/settings-general-${theme}-${size}.png` });
        await dialog.getByRole("tab", { name: "Terminal" }).click();
        await page.screenshot({ path: `${OUT}/settings-terminal-${theme}-${size}.png` });
        await dialog.getByRole("tab", { name: "Theme" }).click();
        await page.screenshot({ path: `${OUT}/settings-theme-${theme}-${size}.png` });
      });
    }
  }
});
