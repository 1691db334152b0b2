// Screenshots of the main views in both themes, for people to look at.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { axeViolations } from "./axe";
import { BASE, control, openBrowser, resetStandIn, seedStorage, settled, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });

const open: Browser[] = [];
afterEach(async () => {
  await Promise.all(open.splice(0).map((b) => b.close()));
});

beforeEach(async () => {
  await resetStandIn();
  await web({
    hosts: {
      "": { version: "0.5.0", hostname: "atlas.local" },
      "dev@build-01": { version: "0.4.22", hostname: "build-01" },
      "gpu-box#24600": { version: null },
      "me@lab.internal:2222": {
        fail: { status: 502, error: "ssh bridge to me@lab.internal:2222 failed: dial: ssh exited (Permission denied (publickey).)" },
      },
    },
  });
});

const recent = JSON.stringify(["dev@build-01", "gpu-box#24600", "me@lab.internal:2222"]);

for (const theme of ["dark", "light"] as const) {
  describe(`${theme} theme`, () => {
    it("connect page", async () => {
      const b = await openBrowser({ colorScheme: theme });
      open.push(b);
      await seedStorage(b.page, { "zorvi.recentHosts": recent, "zorvi.hostNames": JSON.stringify({ "dev@build-01": "Build server" }) });
      await b.page.goto(BASE + "/");
      await b.page.locator('[data-host="gpu-box#24600"] [data-state="outdated"]').waitFor();
      await b.page.locator('[data-host="me@lab.internal:2222"] [data-state="unreachable"]').waitFor();
      await b.page.screenshot({ path: `${OUT}/connect-${theme}.png` });
      expect(await axeViolations(b.page), "connect page").toEqual([]);
      await b.page.locator('[data-host="me@lab.internal:2222"] .machine-main').click();
      await b.page.getByTestId("ssh-diagnosis").waitFor();
      await b.page.screenshot({ path: `${OUT}/connect-problem-${theme}.png`, fullPage: true });
      expect(await axeViolations(b.page), "connect page with a diagnosis").toEqual([]);
    });

    it("session page frame", async () => {
      const b = await openBrowser({ colorScheme: theme });
      open.push(b);
      await seedStorage(b.page, {
        "zorvi.recentHosts": recent,
        "zorvi.hostTabs": JSON.stringify({
          tabs: [
            { id: "|", host: "", mux: "" },
            { id: "dev@build-01|", host: "dev@build-01", mux: "" },
          ],
          activeId: "|",
        }),
        "zorvi.hookNagDismissed": JSON.stringify({}),
      });
      await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A2");
      await b.page.getByTestId("workspace-tree").locator(".node").first().waitFor();
      await b.page.getByTestId("chat").waitFor();
      await settled(b.page);
      await b.page.screenshot({ path: `${OUT}/session-${theme}.png` });
      expect(await axeViolations(b.page), "session page, chat").toEqual([]);
      await b.page.goto(BASE + "/session/main?view=term&node=zorvi%3A3");
      await b.page.getByTestId("terminal-slot").waitFor();
      await control({ rules: [{ path: "/gateway/events", status: 502, json: { error: "gateway unavailable: connection refused" } }] });
      await web({ drop_events: [""] });
      await b.page.getByTestId("offline-overlay").waitFor({ timeout: 15_000 });
      await b.page.screenshot({ path: `${OUT}/session-offline-${theme}.png` });
      expect(await axeViolations(b.page), "session page, offline").toEqual([]);
    });
  });
}
