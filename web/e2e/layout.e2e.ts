// The session page at every width it is meant for: each control is inside
// the viewport or in a panel that scrolls to it. Screenshots for people.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { BASE, control, openBrowser, resetStandIn, seedStorage, settled, web, type Browser } from "./harness";
import { unreachableControls } from "./reach";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });

const WIDTHS = [640, 768, 1024, 1280, 1600];

let b: Browser | null = null;
beforeEach(async () => {
  await resetStandIn();
  await web({
    hosts: {
      "me@down": { fail: { status: 502, error: "ssh bridge to me@down failed: dial: ssh exited (ssh: connect to host down port 22: Connection refused)" } },
    },
  });
});
afterEach(async () => {
  await b?.close();
  b = null;
});

const seed = {
  "zorvi.hostTabs": JSON.stringify({
    tabs: [
      { id: "|", host: "", mux: "" },
      { id: "me@down|", host: "me@down", mux: "" },
    ],
    activeId: "|",
  }),
  "zorvi.recentHosts": JSON.stringify(["me@down"]),
};

async function expectAllReachable(label: string) {
  const bad = await unreachableControls(b!.page);
  expect(bad, label).toEqual([]);
}

for (const theme of ["dark", "light"] as const) {
  describe(`${theme} theme`, () => {
    it.each(WIDTHS)("at %i px every control of the session page can be reached", async (width) => {
      b = await openBrowser({ colorScheme: theme, width, height: 800 });
      const page = b.page;
      await seedStorage(page, seed);
      await page.goto(BASE + "/session/main?view=chat&node=zorvi%3A2");
      await page.getByTestId("chat").waitFor();
      await page.getByTestId("workspace-tree").locator(".node").first().waitFor();
      await settled(page);
      await page.screenshot({ path: `${OUT}/layout-${width}-${theme}.png` });
      await expectAllReachable(`chat at ${width}`);
      // Stop is offered only while the agent works (chatReading.e2e.ts)
      expect(await page.getByRole("button", { name: "Send", exact: true }).isVisible(), "Send").toBe(true);
      // a branch chip shortens the branch's name, never its ahead and behind counts
      const cut = await page.locator(".branch").evaluateAll((chips) =>
        chips.flatMap((chip) => {
          const box = chip.getBoundingClientRect();
          return [...chip.querySelectorAll(".ahead, .behind")]
            .filter((n) => n.getBoundingClientRect().right > box.right + 0.5 || n.scrollWidth > n.clientWidth)
            .map((n) => n.textContent);
        }),
      );
      expect(cut, "branch counts").toEqual([]);
      expect(await page.getByRole("tab", { name: "Chat" }).isVisible()).toBe(true);

      // the right panel, opened by its toggle when it was folded for room
      const rail = page.getByRole("complementary", { name: "Right panel" });
      if (!(await rail.isVisible())) await page.getByRole("button", { name: "Show or hide the right panel" }).click();
      await rail.waitFor();
      await expectAllReachable(`right panel at ${width}`);
      await page.screenshot({ path: `${OUT}/layout-${width}-${theme}-rail.png` });

      // a refused tab switch shows its notice under the tabs
      await page.locator('[data-tab-id="me@down|"] [role="tab"]').click();
      await page.getByTestId("host-problem").waitFor();
      await expectAllReachable(`tab notice at ${width}`);
      await page.getByRole("button", { name: "Dismiss" }).click();

      // the offline overlay
      await control({ rules: [{ path: "/gateway/events", status: 502, json: { error: "gateway unavailable: connection refused" } }] });
      await web({ drop_events: [""] });
      await page.getByTestId("offline-overlay").waitFor({ timeout: 15_000 });
      await expectAllReachable(`offline overlay at ${width}`);
      await page.screenshot({ path: `${OUT}/layout-${width}-${theme}-offline.png` });
    });
  });
}
