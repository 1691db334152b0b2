// The connect page against the stand-in daemon, in Chromium.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BASE, openBrowser, resetStandIn, seedStorage, web, type Browser } from "./harness";

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  b = await openBrowser();
});
afterEach(async () => {
  await b.close();
});

const machine = (host: string) => b.page.locator(`[data-testid="machine"][data-host="${host}"]`);

describe("connect page", () => {
  it("shows this machine's version, marks a 404 daemon as outdated and diagnoses a denied key", async () => {
    await web({
      hosts: {
        "": { version: "0.5.2", hostname: "atlas.example.lan" },
        "old-box": { version: null },
        "me@locked": { fail: { status: 502, error: "ssh bridge to me@locked failed: dial: ssh exited (Permission denied (publickey).)" } },
      },
    });
    await seedStorage(b.page, { "zorvi.recentHosts": JSON.stringify(["old-box", "me@locked"]) });
    await b.page.goto(BASE + "/");

    await expect.poll(() => machine("").locator('[data-state="ok"]').textContent()).toBe("v0.5.2");
    await expect.poll(() => machine("").locator(".machine-name").textContent()).toBe("atlas");
    await expect.poll(() => machine("old-box").locator("[data-state]").getAttribute("data-state")).toBe("outdated");
    await expect.poll(() => machine("me@locked").locator("[data-state]").getAttribute("data-state")).toBe("unreachable");
    expect(await b.page.evaluate(() => localStorage.getItem("zorvi.localHostname"))).toBe("atlas");

    await machine("me@locked").locator(".machine-main").click();
    const diag = b.page.getByTestId("ssh-diagnosis");
    await diag.waitFor();
    expect(await diag.getAttribute("data-kind")).toBe("auth");
    expect(await b.page.getByTestId("host-problem").locator(".detail").textContent()).toBe("Permission denied (publickey).");
    expect(new URL(b.page.url()).pathname).toBe("/");

    await machine("old-box").locator(".machine-main").click();
    await expect.poll(() => b.page.getByTestId("host-problem").textContent()).toContain("0.3.1");
  });

  it("picking a host opens the session page with its tab", async () => {
    await web({ hosts: { "dev@build-01": { version: "0.5.0" } } });
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/");
    await b.page.getByTestId("add-ssh").fill("dev@build-01");
    await b.page.getByTestId("add-port").fill("24543");
    await b.page.getByTestId("add-ssh").press("Enter");

    await b.page.waitForURL((u) => u.pathname === "/session/main");
    expect(new URL(b.page.url()).search).toBe("?view=chat");
    const tab = b.page.locator('[data-testid="host-tab"][data-tab-id="dev@build-01|"]');
    await tab.waitFor();
    expect(await tab.locator('[role="tab"]').getAttribute("aria-selected")).toBe("true");
    await b.page.getByTestId("workspace-tree").locator(".node").first().waitFor();
    const stored = await b.page.evaluate(() => ({
      host: localStorage.getItem("zorvi.activeHost"),
      recent: localStorage.getItem("zorvi.recentHosts"),
    }));
    expect(stored).toEqual({ host: "dev@build-01", recent: JSON.stringify(["dev@build-01"]) });
  });
});
