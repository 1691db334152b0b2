// The sidebar and the right panel are resized by dragging their edges or
// from the keyboard, and keep their widths across a reload.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { BASE, openBrowser, resetStandIn, seedStorage, type Browser } from "./harness";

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

const width = (name: string) => b!.page.getByRole("complementary", { name, exact: true }).evaluate((el) => Math.round(el.getBoundingClientRect().width));
const stored = (key: string) => b!.page.evaluate((k) => localStorage.getItem(k), key);

describe("panel widths", () => {
  for (const theme of ["dark", "light"] as const) {
    it(`dragging the sidebar's edge and moving the right panel's edge by keyboard are kept after a reload (${theme})`, async () => {
      b = await openBrowser({ colorScheme: theme, width: 1600, height: 800 });
      const page = b.page;
      await seedStorage(page, {});
      await page.goto(BASE + "/session/main?view=chat&node=zorvi%3A2");
      await page.getByTestId("workspace-tree").locator(".node").first().waitFor();
      expect(await width("Sidebar")).toBe(260);
      expect(await width("Right panel")).toBe(280);

      const edge = page.getByRole("separator", { name: "Resize the sidebar" });
      const box = (await edge.boundingBox())!;
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 60, y, { steps: 4 });
      await expect.poll(() => width("Sidebar")).toBe(320);
      await page.screenshot({ path: `${OUT}/panels-drag-${theme}.png` });
      // beyond its range the sidebar stops at its largest width
      await page.mouse.move(900, y, { steps: 4 });
      await expect.poll(() => width("Sidebar")).toBe(420);
      await page.mouse.move(x + 60, y, { steps: 2 });
      await page.mouse.up();
      expect(await stored("zorvi.sidebar.width")).toBe("320");

      const railEdge = page.getByRole("separator", { name: "Resize the right panel" });
      await railEdge.focus();
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.press("Shift+ArrowLeft");
      await expect.poll(() => width("Right panel")).toBe(280 + 16 + 64);
      expect(await railEdge.getAttribute("aria-valuenow")).toBe("360");
      expect(await stored("zorvi.rail.width")).toBe("360");

      await page.reload();
      await page.getByTestId("workspace-tree").locator(".node").first().waitFor();
      expect(await width("Sidebar")).toBe(320);
      expect(await width("Right panel")).toBe(360);
      await page.getByRole("separator", { name: "Resize the right panel" }).hover();
      await page.screenshot({ path: `${OUT}/panels-resized-${theme}.png` });

      // End and Home reach the range's ends; a double click restores the default
      await railEdge.focus();
      await page.keyboard.press("End");
      await expect.poll(() => width("Right panel")).toBe(480);
      await page.getByRole("separator", { name: "Resize the sidebar" }).dblclick();
      await expect.poll(() => width("Sidebar")).toBe(260);
      expect(await stored("zorvi.sidebar.width")).toBe("260");
    });
  }

  it("a stored width out of range is shown within its range", async () => {
    b = await openBrowser({ width: 1600, height: 800 });
    await seedStorage(b.page, { "zorvi.sidebar.width": "9000", "zorvi.rail.width": "12" });
    await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A2");
    await b.page.getByTestId("workspace-tree").locator(".node").first().waitFor();
    expect(await width("Sidebar")).toBe(420);
    expect(await width("Right panel")).toBe(220);
  });
});
