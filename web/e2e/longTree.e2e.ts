// A sidebar tree and an All hosts list far longer than the window: only rows
// near the view are in the page, yet the keyboard, the filter and dragging
// reach every row.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { BASE, openBrowser, resetStandIn, seedStorage, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });
const SPACES = 40;
const PER_SPACE = 20;
const TERM = BASE + "/session/main?view=term&node=w0%3A0";

function longTree(prefix = "w") {
  const groups = [];
  for (let g = 0; g < SPACES; g++) {
    const children = [];
    for (let c = 0; c < PER_SPACE; c++)
      children.push({ id: `${prefix}${g}:${c}`, label: String(c), title: `task ${g * PER_SPACE + c}`, focused: g === 0 && c === 0, cwd: `/home/dev/src/p${g}`, command: "claude", agent: "claude", sessionId: `${prefix}-s${g}-${c}`, agentStatus: "idle", paneCount: 1 });
    groups.push({ id: `${prefix}${g}`, label: `project-${g}`, focused: g === 0, children });
  }
  return { kind: "tmux", capabilities: {}, groups };
}

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
});
afterEach(async () => {
  await b?.close();
});

const focusedNode = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("data-node") ?? document.activeElement?.closest("[data-group]")?.getAttribute("data-group") ?? "");
const tabStops = (page: Page, testId: string) =>
  page.getByTestId(testId).evaluate((t) => [...t.querySelectorAll("button")].filter((x) => x.tabIndex >= 0).map((x) => x.getAttribute("data-node") ?? x.textContent));
/** The element lies inside the scrolled list's visible box. */
const onScreen = (page: Page, testId: string, selector: string) =>
  page.getByTestId(testId).evaluate((t, sel) => {
    const el = t.querySelector(sel);
    if (!el) return false;
    const box = t.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
  }, selector);

async function openLongTree(): Promise<Page> {
  await web({ hosts: { "": { version: "0.5.0", tree: longTree() } } });
  b = await openBrowser({ width: 1280, height: 800 });
  await seedStorage(b.page, {});
  await b.page.goto(TERM);
  await b.page.getByTestId("workspace-tree").locator('[data-node="w0:0"]').waitFor();
  return b.page;
}

describe("a long workspace tree", () => {
  it("keeps only rows near the view, says where each row stands, and the arrows reach rows off screen", async () => {
    const page = await openLongTree();
    const tree = page.getByTestId("workspace-tree");
    const mounted = () => tree.locator("[data-index]").count();
    expect(await mounted()).toBeLessThan(80);
    expect(await tree.locator('[data-node="w39:19"]').count()).toBe(0);
    const place = (sel: string) => tree.locator(sel).evaluate((el) => ["aria-level", "aria-posinset", "aria-setsize"].map((a) => el.closest("[role=listitem]")?.getAttribute(a)));
    expect(await place('[data-group="w1"] .group-head')).toEqual(["1", "2", String(SPACES)]);
    expect(await place('[data-node="w0:3"]')).toEqual(["2", "4", String(PER_SPACE)]);

    await tree.locator('[data-node="w0:0"]').focus();
    await page.keyboard.press("End");
    await expect.poll(() => focusedNode(page)).toBe(`w${SPACES - 1}:${PER_SPACE - 1}`);
    await expect.poll(() => onScreen(page, "workspace-tree", `[data-node="w${SPACES - 1}:${PER_SPACE - 1}"]`)).toBe(true);
    expect(await tabStops(page, "workspace-tree")).toEqual([`w${SPACES - 1}:${PER_SPACE - 1}`]);
    expect(await mounted()).toBeLessThan(80);
    await page.keyboard.press("ArrowUp");
    await expect.poll(() => focusedNode(page)).toBe(`w${SPACES - 1}:${PER_SPACE - 2}`);
    // Enter on a row reached by keys opens it
    await page.keyboard.press("Enter");
    await expect.poll(() => new URL(page.url()).searchParams.get("node")).toBe(`w${SPACES - 1}:${PER_SPACE - 2}`);
    // opening moves the focus on to the terminal; the tree keeps its place for Tab
    await tree.locator(`.node.is-selected[data-node="w${SPACES - 1}:${PER_SPACE - 2}"]`).waitFor();
    expect(await tabStops(page, "workspace-tree")).toEqual([`w${SPACES - 1}:${PER_SPACE - 2}`]);
    await tree.locator(".node.is-selected").focus();

    await page.keyboard.press("Home");
    await expect.poll(() => focusedNode(page)).toBe("w0");
    await expect.poll(() => onScreen(page, "workspace-tree", '[data-group="w0"]')).toBe(true);
    // scrolled away with the wheel, the row holding the focus stays in the page, and Tab comes back to it
    await tree.evaluate((t) => (t.scrollTop = t.scrollHeight));
    await expect.poll(() => onScreen(page, "workspace-tree", `[data-node="w${SPACES - 1}:${PER_SPACE - 1}"]`)).toBe(true);
    expect(await focusedNode(page)).toBe("w0");
    expect(await tabStops(page, "workspace-tree")).toHaveLength(1);
    await page.screenshot({ path: `${OUT}/long-tree.png`, clip: { x: 0, y: 0, width: 420, height: 800 } });
  });

  it("the filter finds a row far down, and clearing it brings the whole tree back", async () => {
    const page = await openLongTree();
    const tree = page.getByTestId("workspace-tree");
    const filter = page.getByRole("textbox", { name: "Filter workspaces" });
    await filter.fill("task 795");
    await tree.locator('[data-node="w39:15"]').waitFor();
    // The match may show before the rows the filter hides have left (a deferred render), so read until it settles.
    await expect.poll(() => tree.locator("[data-node]").evaluateAll((ns) => ns.map((n) => n.getAttribute("data-node")))).toEqual(["w39:15"]);
    await expect.poll(() => tree.locator("[data-group]").evaluateAll((gs) => gs.map((g) => g.getAttribute("data-group")))).toEqual(["w39"]);
    await filter.fill("");
    await tree.locator('[data-node="w0:0"]').waitFor();
    expect(await tree.locator("[data-index]").count()).toBeLessThan(80);
  });

  it("a drag keeps its workspace in the page while the list scrolls, and drops where it ends", async () => {
    const page = await openLongTree();
    const tree = page.getByTestId("workspace-tree");
    const order = () => tree.locator("[data-group]").evaluateAll((gs) => gs.map((g) => g.getAttribute("data-group")).slice(0, 2));
    expect(await order()).toEqual(["w0", "w1"]);
    const centre = async (sel: string) => {
      const r = (await tree.locator(sel).boundingBox())!;
      return [r.x + 20, r.y + r.height / 2] as const;
    };
    // the first workspace closed, the second one's head is in view
    await tree.locator('[data-group="w0"] .group-head').click();
    await tree.locator('[data-node="w0:0"]').waitFor({ state: "detached" });
    await page.mouse.move(...(await centre('[data-group="w1"] .group-head')));
    await page.mouse.down();
    const [x, y] = await centre('[data-group="w0"] .group-head');
    await page.mouse.move(x, y, { steps: 5 });
    await tree.locator('[data-group="w1"].is-dragging').waitFor();
    await tree.evaluate((t) => (t.scrollTop = t.scrollHeight));
    await expect.poll(() => onScreen(page, "workspace-tree", `[data-node="w${SPACES - 1}:${PER_SPACE - 1}"]`)).toBe(true);
    expect(await tree.locator('[data-group="w1"]').count()).toBe(1);
    expect(await tree.locator('[data-group="w0"]').count()).toBe(0);
    await tree.evaluate((t) => (t.scrollTop = 0));
    await expect.poll(() => onScreen(page, "workspace-tree", '[data-group="w0"]')).toBe(true);
    await page.mouse.move(x + 4, y, { steps: 2 });
    await tree.locator('[data-group="w0"].drop-before').waitFor();
    await page.mouse.up();
    await expect.poll(order).toEqual(["w1", "w0"]);
    expect(await tree.locator(".is-dragging").count()).toBe(0);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("zorvi.sidebar.spaceOrder"))) ?? "{}")["|"].slice(0, 3)).toEqual(["w1", "w0", "w2"]);
  });
});

describe("a long All hosts list", () => {
  it("keeps only rows near the view, and the keyboard walks agents across hosts", async () => {
    await web({ hosts: { "": { version: "0.5.0", tree: longTree() }, "dev@box": { version: "0.5.0", hostname: "box", tree: longTree("r") } } });
    b = await openBrowser({ width: 1280, height: 800 });
    const tabs = [{ id: "|", host: "", mux: "" }, { id: "dev@box|", host: "dev@box", mux: "" }, { id: "all", host: "", mux: "", kind: "all" }];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "all" }), "zorvi.recentHosts": JSON.stringify(["dev@box"]) });
    await b.page.goto(TERM);
    const list = b.page.getByTestId("all-hosts");
    await list.locator('[data-host=""] [data-node]').first().waitFor();
    expect(await list.locator("[data-index]").count()).toBeLessThan(80);
    expect(await tabStops(b.page, "all-hosts")).toHaveLength(1);
    await list.locator("button.node").first().focus();
    await b.page.keyboard.press("End");
    // the last row belongs to the remote host, whose head the arrows skip
    const last = () => b.page.evaluate(() => [document.activeElement?.closest("[data-host]")?.getAttribute("data-host"), document.activeElement?.getAttribute("data-node")]);
    await expect.poll(last).toEqual(["dev@box", expect.stringMatching(/^r/)]);
    const name = (await last())[1]!;
    await expect.poll(() => onScreen(b.page, "all-hosts", `[data-host="dev@box"] [data-node="${name}"]`)).toBe(true);
    await b.page.keyboard.press("Enter");
    await list.locator(`[data-host="dev@box"] .node.is-selected[data-node="${name}"]`).waitFor();
    expect(await list.locator("[data-index]").count()).toBeLessThan(80);
  });
});
