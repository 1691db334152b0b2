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

describe("daemon versions on the connect page", () => {
  it.each([
    // reported version, badge state, badge text
    ["v0.4.0", "outdated", "Needs update · v0.4.0"],
    ["0.4.0-rc.1", "outdated", "Needs update · v0.4.0-rc.1"],
    ["0.5", "ok", "v0.5"],
    ["0.5.0+build", "outdated", "Needs update · v0.5.0+build"],
    ["", "outdated", "Needs update"],
    ["x.y.z", "outdated", "Needs update · x.y.z"],
    ["dev", "ok", "dev"],
  ])("%j is %s, shown as %j", async (version, state, text) => {
    await web({ hosts: { box: { version } } });
    await seedStorage(b.page, { "zorvi.recentHosts": JSON.stringify(["box"]) });
    await b.page.goto(BASE + "/");
    const badge = machine("box").locator(`[data-state="${state}"]`);
    await badge.waitFor();
    expect((await badge.textContent())?.trim()).toBe(text);
  });
});

describe("machine rows", () => {
  it("a failure notice below the fold is scrolled into view and takes focus", async () => {
    await b.close();
    b = await openBrowser({ width: 1024, height: 560 });
    const hosts = Array.from({ length: 8 }, (_, i) => `me@far${i}`);
    await web({
      hosts: Object.fromEntries(
        hosts.map((h) => [h, { fail: { status: 502, error: `ssh bridge to ${h} failed: dial: ssh exited (ssh: Could not resolve hostname ${h}: Name or service not known)` } }]),
      ),
    });
    await seedStorage(b.page, { "zorvi.recentHosts": JSON.stringify(hosts) });
    await b.page.goto(BASE + "/");
    const last = machine(hosts[7]!);
    await last.locator('[data-state="unreachable"]').waitFor();
    await last.locator(".machine-main").click();
    const notice = b.page.getByTestId("host-problem");
    await notice.waitFor();
    await expect.poll(() => notice.evaluate((el) => el === document.activeElement)).toBe(true);
    await expect
      .poll(() => notice.evaluate((el) => { const r = el.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight; }))
      .toBe(true);
  });

  it("a machine has one label everywhere and its whole target on hover and focus", async () => {
    await web({ hosts: { "gpu-box#24600": { version: "0.5.0" } } });
    await seedStorage(b.page, { "zorvi.recentHosts": JSON.stringify(["gpu-box#24600"]) });
    await b.page.goto(BASE + "/");
    const row = machine("gpu-box#24600");
    await row.locator('[data-state="ok"]').waitFor();
    expect(await row.locator(".machine-name").textContent()).toBe("gpu-box #24600");
    expect(await row.locator(".machine-main").getAttribute("title")).toBe("gpu-box over ssh · daemon at 127.0.0.1:24600");
    await row.locator(".machine-main").click();
    await b.page.waitForURL((u) => u.pathname === "/session/main");
    const tab = b.page.locator('[data-testid="host-tab"][data-tab-id="gpu-box#24600|"] .tab-title');
    await tab.waitFor();
    expect(await tab.textContent()).toMatch(/^gpu-box #24600/);
    expect(await b.page.locator(".host-name").textContent()).toBe("gpu-box #24600");
  });

  it("a nickname typed with leading spaces keeps 64 characters after trimming", async () => {
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/");
    await machine("").locator(".machine-more").click();
    await b.page.getByRole("menuitem", { name: "Rename" }).click();
    const field = b.page.getByRole("textbox", { name: "Nickname" });
    await field.fill("   " + "n".repeat(70));
    await field.press("Enter");
    const names = await b.page.evaluate(() => JSON.parse(localStorage.getItem("zorvi.hostNames") ?? "{}"));
    expect(names[""]).toBe("n".repeat(64));
  });
});
