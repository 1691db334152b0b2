// Back and forward stay inside the active host tab, in Chromium.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BASE, openBrowser, resetStandIn, seedStorage, web, type Browser } from "./harness";

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  await web({ hosts: { "dev@box": { version: "0.5.0" } } });
  b = await openBrowser();
});
afterEach(async () => {
  await b.close();
});

const here = async () => {
  const u = new URL(b.page.url());
  const tab = await b.page.locator('[data-testid="host-tab"]:has([aria-selected="true"])').getAttribute("data-tab-id");
  return `${tab} ${u.searchParams.get("node") ?? "-"}`;
};

async function node(id: string) {
  await b.page.locator(`[data-testid="workspace-tree"] [data-node="${id}"]`).click();
  await expect.poll(() => new URL(b.page.url()).searchParams.get("node")).toBe(id);
}

async function tab(id: string) {
  await b.page.locator(`[data-tab-id="${id}"] [role="tab"]`).click();
  await expect.poll(() => b.page.locator(`[data-tab-id="${id}"] [role="tab"]`).getAttribute("aria-selected")).toBe("true");
  await b.page.getByTestId("workspace-tree").locator(".node").first().waitFor();
}

/** The browser's own index of the current session-history entry (Navigation API). */
const entryIndex = () => (window as unknown as { navigation: { currentEntry: { index: number } } }).navigation.currentEntry.index;

/** Entries: this machine z1, z2; dev@box (default), api:1; this machine z2, z3. */
async function walkAcrossTwoTabs() {
  const tabs = [
    { id: "|", host: "", mux: "" },
    { id: "dev@box|", host: "dev@box", mux: "" },
  ];
  await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }) });
  await b.page.goto(BASE + "/session/main?view=term&node=zorvi%3A1");
  await b.page.getByTestId("workspace-tree").locator(".node").first().waitFor();
  await node("zorvi:2");
  await tab("dev@box|");
  await node("api:1");
  await tab("|");
  await node("zorvi:3");
}

describe("back and forward", () => {
  it("the browser's own buttons skip the entries of another tab", async () => {
    await walkAcrossTwoTabs();
    const steps: ["back" | "forward", string][] = [
      ["back", "| zorvi:2"],
      ["back", "| zorvi:2"],
      ["back", "| zorvi:1"],
      ["forward", "| zorvi:2"],
      ["forward", "| zorvi:2"],
      ["forward", "| zorvi:3"],
    ];
    // the two "| zorvi:2" entries are different positions: check where we are by position too
    const positions: number[] = [];
    for (const [dir, want] of steps) {
      if (dir === "back") await b.page.goBack();
      else await b.page.goForward();
      await expect.poll(here, { message: `${dir} → ${want}` }).toBe(want);
      await b.page.waitForTimeout(150);
      expect(await here(), `${dir} settles on ${want}`).toBe(want);
      positions.push(await b.page.evaluate(entryIndex));
    }
    const p = positions;
    expect([p[0]! - p[1]!, p[1]! - p[2]!, p[3]! - p[2]!, p[4]! - p[3]!, p[5]! - p[4]!]).toEqual([3, 1, 1, 3, 1]);
    expect(await b.page.locator(".host-name").textContent()).toBe("devbox");
  });

  it("the tab's own back and forward keys do the same", async () => {
    await b.context.addInitScript(() => {
      Object.defineProperty(navigator, "platform", { get: () => "MacIntel" });
      Object.defineProperty(navigator, "userAgentData", { get: () => ({ platform: "macOS" }) });
    });
    await walkAcrossTwoTabs();
    for (const [key, want] of [
      ["Meta+BracketLeft", "| zorvi:2"],
      ["Meta+BracketLeft", "| zorvi:2"],
      ["Meta+BracketLeft", "| zorvi:1"],
      ["Meta+BracketLeft", "| zorvi:1"],
      ["Meta+BracketRight", "| zorvi:2"],
      ["Meta+BracketRight", "| zorvi:2"],
      ["Meta+BracketRight", "| zorvi:3"],
      ["Meta+BracketRight", "| zorvi:3"],
    ] as const) {
      await b.page.keyboard.press(key);
      await b.page.waitForTimeout(150);
      await expect.poll(here, { message: `${key} → ${want}` }).toBe(want);
    }
    const entries = await b.page.evaluate(() => JSON.parse(sessionStorage.getItem("zorvi.nav.entries") ?? "{}"));
    const keys = Object.keys(entries).sort((x, y) => Number(x) - Number(y)).map((k) => JSON.parse(entries[k])[0]);
    expect(keys).toEqual(["|", "|", "dev@box|", "dev@box|", "|", "|"]);
  });

  it("in the other tab, back stays there too", async () => {
    await walkAcrossTwoTabs();
    await tab("dev@box|");
    expect(await here()).toBe("dev@box| api:1");
    await b.page.goBack();
    await b.page.waitForTimeout(150);
    await expect.poll(here).toBe("dev@box| api:1");
    await b.page.goBack();
    await expect.poll(here).toBe("dev@box| -");
    expect(await b.page.locator(".host-name").textContent()).toBe("dev@box");
  });

  it("switching to a tab whose location is the same still makes an entry of that tab", async () => {
    const tabs = [
      { id: "|", host: "", mux: "" },
      { id: "dev@box|", host: "dev@box", mux: "" },
    ];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }) });
    await b.page.goto(BASE + "/session/main?view=chat");
    await b.page.getByTestId("workspace-tree").locator(".node").first().waitFor();
    await tab("dev@box|");
    expect(await here()).toBe("dev@box| -");
    await node("api:1");
    await b.page.goBack();
    await expect.poll(here).toBe("dev@box| -");
    await b.page.waitForTimeout(150);
    expect(await here()).toBe("dev@box| -");
    expect(await b.page.locator(".host-name").textContent()).toBe("dev@box");
  });
});
