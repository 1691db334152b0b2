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

/**
 * Where the page is: its tab, node and history entry. A step that lands on an
 * entry of another tab passes through other entries before it ends, so the
 * exact entry is what shows it ended where it should; a page that moved on
 * afterwards would start the next step from the wrong entry.
 */
const at = async () => [await here(), await b.page.evaluate(entryIndex)] as const;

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
    const last = await b.page.evaluate(entryIndex);
    // entries counted back from the last one: dev@box's two lie 2 and 3 back
    const steps: ["back" | "forward", string, number][] = [
      ["back", "| zorvi:2", 1],
      ["back", "| zorvi:2", 4],
      ["back", "| zorvi:1", 5],
      ["forward", "| zorvi:2", 4],
      ["forward", "| zorvi:2", 1],
      ["forward", "| zorvi:3", 0],
    ];
    for (const [dir, want, back] of steps) {
      if (dir === "back") await b.page.goBack();
      else await b.page.goForward();
      await expect.poll(at, { message: `${dir} → ${want}` }).toEqual([want, last - back]);
    }
    expect(await b.page.locator(".host-name").textContent()).toBe("devbox");
  });

  it("the tab's own back and forward keys do the same", async () => {
    await b.context.addInitScript(() => {
      Object.defineProperty(navigator, "platform", { get: () => "MacIntel" });
      Object.defineProperty(navigator, "userAgentData", { get: () => ({ platform: "macOS" }) });
    });
    await walkAcrossTwoTabs();
    const last = await b.page.evaluate(entryIndex);
    for (const [key, want, back] of [
      ["Meta+BracketLeft", "| zorvi:2", 1],
      ["Meta+BracketLeft", "| zorvi:2", 4],
      ["Meta+BracketLeft", "| zorvi:1", 5],
      ["Meta+BracketLeft", "| zorvi:1", 5],
      ["Meta+BracketRight", "| zorvi:2", 4],
      ["Meta+BracketRight", "| zorvi:2", 1],
      ["Meta+BracketRight", "| zorvi:3", 0],
      ["Meta+BracketRight", "| zorvi:3", 0],
    ] as const) {
      await b.page.keyboard.press(key);
      await expect.poll(at, { message: `${key} → ${want}` }).toEqual([want, last - back]);
    }
    const entries = await b.page.evaluate(() => JSON.parse(sessionStorage.getItem("zorvi.nav.entries") ?? "{}"));
    const keys = Object.keys(entries).sort((x, y) => Number(x) - Number(y)).map((k) => JSON.parse(entries[k])[0]);
    expect(keys).toEqual(["|", "|", "dev@box|", "dev@box|", "|", "|"]);
  });

  it("in the other tab, back stays there too", async () => {
    await walkAcrossTwoTabs();
    await tab("dev@box|");
    expect(await here()).toBe("dev@box| api:1");
    const last = await b.page.evaluate(entryIndex);
    // over this machine's two entries to dev@box's own api:1 entry
    await b.page.goBack();
    await expect.poll(at).toEqual(["dev@box| api:1", last - 3]);
    await b.page.goBack();
    await expect.poll(at).toEqual(["dev@box| -", last - 4]);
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
    const last = await b.page.evaluate(entryIndex);
    await b.page.goBack();
    await expect.poll(at).toEqual(["dev@box| -", last - 1]);
    expect(await b.page.locator(".host-name").textContent()).toBe("dev@box");
  });
});
