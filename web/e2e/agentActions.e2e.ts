// The sidebar's node menu and workspace dragging against the stand-in daemon.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { BASE, openBrowser, requestLog, resetStandIn, seedStorage, standIn, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });
const TERM = BASE + "/session/main?view=term&node=zorvi%3A1";

const agents = (cmd: unknown) => standIn("/test/agents", cmd);
const posts = async (path: string) => (await requestLog()).filter((r) => r.method === "POST" && r.path === path).map((r) => ({ query: r.raw_query, body: JSON.parse(r.body) }));

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  await agents({ reset: true });
});
afterEach(async () => {
  await b?.close();
});

async function menuOn(page: Page, selector: string) {
  await page.locator(selector).first().click({ button: "right" });
  const menu = page.getByTestId("node-menu");
  await menu.waitFor();
  return menu;
}

describe("node context menu", () => {
  it.each<[string, string, string, string | null, string, object]>([
    ["rename a tmux window", '[data-node="zorvi:2"]', "rename", "flaky ssh", "/gateway/v1/workspaces/rename", { session: "zorvi", window: "2", label: "flaky ssh" }],
    ["new pane beside a pane", '[data-node="%7"]', "newPane", null, "/gateway/v1/workspaces/create", { paneId: "%7" }],
    ["new terminal in the node's folder", '[data-node="api:2"]', "newTerminal", null, "/gateway/v1/workspaces/create", { session: "api", cwd: "/home/dev/src/api" }],
    ["run an agent in a shell", '[data-node="api:2"]', "launch", "codex", "/gateway/v1/workspaces/launch", { session: "api", window: "2", agent: "codex" }],
    ["pull the workspace's branch", '[data-group="api"] .group-head', "gitPull", null, "/gateway/v1/workspaces/git", { cwd: "/home/dev/src/api", op: "pull" }],
  ])("%s reaches the daemon", async (_, node, action, input, path, body) => {
    b = await openBrowser();
    await seedStorage(b.page, {});
    await b.page.goto(TERM);
    await b.page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"]').waitFor();
    const menu = await menuOn(b.page, node);
    await menu.locator(`[data-action="${action}"]`).click();
    if (input !== null) {
      await b.page.getByTestId("node-ask-input").fill(input);
      await b.page.getByTestId("node-ask-confirm").click();
    }
    await expect.poll(async () => (await posts(path)).map((p) => p.body)).toEqual([body]);
    await expect.poll(() => b.page.getByTestId("node-outcome").getAttribute("role")).toBe("status");
  });

  it("a git route the daemon lacks says the daemon is too old, and a 404 on an older route stays the daemon's own error", async () => {
    await standIn("/test/control", { rules: [{ method: "POST", path: "/gateway/v1/workspaces/git", status: 404, json: { error: "not found" } }] });
    await standIn("/test/control", { rules: [{ method: "POST", path: "/gateway/v1/workspaces/rename", status: 404, json: { error: "no such window" } }] });
    b = await openBrowser();
    await seedStorage(b.page, {});
    await b.page.goto(TERM);
    await b.page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"]').waitFor();
    const outcome = b.page.getByTestId("node-outcome");
    await (await menuOn(b.page, '[data-group="api"] .group-head')).locator('[data-action="gitPull"]').click();
    await expect.poll(() => outcome.textContent()).toContain("The host daemon is too old for this action. Update it with “zorvi-hook update”.");
    await b.page.keyboard.press("Escape");
    await (await menuOn(b.page, '[data-node="zorvi:2"]')).locator('[data-action="rename"]').click();
    await b.page.getByTestId("node-ask-input").fill("flaky ssh");
    await b.page.getByTestId("node-ask-confirm").click();
    await expect.poll(() => b.page.getByText("no such window").count()).toBeGreaterThan(0);
    expect(await b.page.getByText(/too old/).count()).toBe(0);
  });

  it.each([
    ["preparing", [{ method: "POST", path_prefix: "/gateway/v1/workspaces/worktree/prepare", status: 404, json: { error: "not found" } }]],
    ["creating", [{ method: "POST", path_prefix: "/gateway/v1/workspaces/worktree/create", status: 404, json: { error: "not found" } }]],
  ])("a daemon without the worktree routes says it is too old (%s)", async (_, rules) => {
    const tree = (await (await fetch(BASE + "/gateway/v1/workspaces")).json()) as { groups: unknown[] };
    await web({ hosts: { "": { tree: { ...tree, kind: "herdr" } } } });
    await standIn("/test/control", { rules });
    b = await openBrowser();
    await seedStorage(b.page, {});
    await b.page.goto(TERM);
    await b.page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"]').waitFor();
    await (await menuOn(b.page, '[data-group="api"] .group-head')).locator('[data-action="newWorktree"]').click();
    if (rules[0]!.path_prefix.endsWith("/create")) {
      await b.page.getByTestId("node-ask-input").fill("feat/x");
      await b.page.getByTestId("node-ask-confirm").click();
    }
    await expect.poll(() => b.page.getByText("The host daemon is too old for this action. Update it with “zorvi-hook update”.").count()).toBeGreaterThan(0);
  });

  it("closing asks first, a scripted failure shows its error and keeps the tab; a retry closes it", async () => {
    b = await openBrowser();
    await agents({ fail: { close: { status: 409, error: "window is busy: make test still runs", times: 1 } } });
    await seedStorage(b.page, {});
    await b.page.goto(TERM);
    const tree = b.page.getByTestId("workspace-tree");
    await tree.locator('[data-node="zorvi:3"]').waitFor();
    const menu = await menuOn(b.page, '[data-node="zorvi:3"]');
    await menu.locator('[data-action="close"]').click();
    const dialog = b.page.getByRole("dialog");
    expect(await dialog.innerText()).toContain("Close this tab?");
    expect(await posts("/gateway/v1/workspaces/close")).toEqual([]);
    await b.page.getByTestId("node-ask-confirm").click();
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("window is busy: make test still runs");
    expect(await tree.locator('[data-node="zorvi:3"]').count()).toBe(1);
    await b.page.screenshot({ path: `${OUT}/node-close-failed-dark.png` });
    await b.page.getByTestId("node-ask-confirm").click();
    await tree.locator('[data-node="zorvi:3"]').waitFor({ state: "detached" });
    expect((await posts("/gateway/v1/workspaces/close")).map((p) => p.body)).toEqual([
      { session: "zorvi", window: "3" },
      { session: "zorvi", window: "3" },
    ]);
  });

  it("copies the multiplexer id, names an agent locally and pins it", async () => {
    b = await openBrowser();
    await b.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: BASE });
    await seedStorage(b.page, {});
    await b.page.goto(TERM);
    const tree = b.page.getByTestId("workspace-tree");
    await tree.locator('[data-node="%8"]').waitFor();
    await (await menuOn(b.page, '[data-node="%8"]')).locator('[data-action="copyMuxId"]').click();
    await expect.poll(() => b.page.evaluate(() => navigator.clipboard.readText())).toBe("tmux pane %8");
    await (await menuOn(b.page, '[data-node="%8"]')).locator('[data-action="pinPanel"]').click();
    await b.page.getByRole("tab", { name: "Terminal" }).click();
    await expect.poll(() => b.page.getByTestId("rail-terminal").locator(".term-tab-title").textContent()).toBe("Pinned: htop");
    await (await menuOn(b.page, '[data-node="api:1"]')).locator('[data-action="nameAgent"]').click();
    await b.page.getByTestId("node-ask-input").fill("Rate limiter");
    await b.page.getByTestId("node-ask-confirm").click();
    await expect.poll(() => tree.locator('[data-node="api:1"] .node-title').textContent()).toBe("Rate limiter");
    await (await menuOn(b.page, '[data-node="api:1"]')).locator('[data-action="pin"]').click();
    await b.page.getByTestId("sidebar-mode-agents").click();
    const pinned = b.page.locator('[data-section="pinned"] [data-node="api:1"]');
    await expect.poll(() => pinned.locator(".node-title").textContent()).toBe("Rate limiter");
    expect(await b.page.evaluate(() => localStorage.getItem("zorvi.agentNames"))).toBe('{"|c0ffee01-aaaa-bbbb-cccc-000000000003":"Rate limiter"}');
    // nothing of this is the daemon's business
    const sent = (await requestLog()).filter((r) => r.method === "POST" && r.path.startsWith("/gateway/v1/workspaces/") && !r.path.endsWith("/focus"));
    expect(sent.map((r) => r.path)).toEqual([]);
  });

  for (const theme of ["dark", "light"] as const)
    it(`the menu of a workspace and of an agent (${theme})`, async () => {
      b = await openBrowser({ colorScheme: theme, height: 900 });
      await seedStorage(b.page, {});
      await b.page.goto(TERM);
      await b.page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"]').waitFor();
      const ws = await menuOn(b.page, '[data-group="zorvi"] .group-head');
      expect(await ws.locator("[data-action]").evaluateAll((es) => es.map((e) => e.getAttribute("data-action")))).toEqual([
        "copyPath", "rename", "newAgent", "newTerminal", "newTab", "gitPull", "gitPush", "gitFetch", "copyBranch", "close",
      ]);
      await b.page.keyboard.press("Escape");
      await ws.waitFor({ state: "detached" });
      await menuOn(b.page, '[data-node="zorvi:2"]');
      await b.page.screenshot({ path: `${OUT}/node-menu-${theme}.png` });
    });
});

describe("maximize", () => {
  it("the center takes the page and gives it back; the stored panel choices stay", async () => {
    b = await openBrowser({ width: 1400 });
    await seedStorage(b.page, {});
    await b.page.goto(TERM);
    await b.page.getByTestId("workspace-tree").waitFor();
    const panels = () => b.page.evaluate(() => [!!document.querySelector(".sidebar"), !!document.querySelector(".rail")]);
    expect(await panels()).toEqual([true, true]);
    await b.page.getByTestId("maximize").click();
    await expect.poll(panels).toEqual([false, false]);
    await b.page.getByTestId("maximize").click();
    await expect.poll(panels).toEqual([true, true]);
    await b.page.getByTestId("maximize").click();
    await b.page.getByRole("button", { name: "Show or hide the sidebar" }).click();
    await expect.poll(panels).toEqual([true, true]);
    expect(await b.page.evaluate(() => [localStorage.getItem("zorvi.sidebar.hidden"), localStorage.getItem("zorvi.rail.collapsed")])).toEqual([null, null]);
  });
});

describe("dragging workspaces", () => {
  const order = (page: Page) => page.getByTestId("workspace-tree").locator("[data-group]").evaluateAll((ss) => ss.map((s) => s.getAttribute("data-group")));

  it("the order a drag gives stays after a reload; herdr also moves the workspace", async () => {
    b = await openBrowser();
    const tree = (await (await fetch(BASE + "/gateway/v1/workspaces")).json()) as { groups: unknown[] };
    await web({ hosts: { "": { tree: { ...tree, kind: "herdr" } } } });
    await seedStorage(b.page, {});
    await b.page.goto(TERM);
    await expect.poll(() => order(b.page)).toEqual(["zorvi", "api", "notes"]);
    await b.page.locator('[data-group="notes"] .group-head').dragTo(b.page.locator('[data-group="zorvi"] .group-head'));
    await expect.poll(() => order(b.page)).toEqual(["notes", "zorvi", "api"]);
    await expect.poll(async () => (await posts("/gateway/v1/workspaces/move")).map((p) => p.body)).toEqual([{ workspaceId: "notes", index: 0 }]);
    await b.page.reload();
    await b.page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"]').waitFor();
    expect(await order(b.page)).toEqual(["notes", "zorvi", "api"]);
    expect(JSON.parse((await b.page.evaluate(() => localStorage.getItem("zorvi.sidebar.spaceOrder"))) ?? "{}")).toEqual({ "|": ["notes", "zorvi", "api"] });
    // the keyboard does the same
    await b.page.locator('[data-group="notes"] .group-head').press("Alt+ArrowDown");
    await expect.poll(() => order(b.page)).toEqual(["zorvi", "notes", "api"]);
    await expect.poll(async () => (await posts("/gateway/v1/workspaces/move")).map((p) => p.body).at(-1)).toEqual({ workspaceId: "notes", index: 1 });
  });
});

describe("dragging tabs", () => {
  // the rows of a workspace's tabs in the order shown (tab ids start with the workspace's)
  const tabs = (page: Page, group: string) =>
    page.getByTestId("workspace-tree").locator(".tree-row-child button.node").evaluateAll((bs, g) => bs.map((b) => b.getAttribute("data-node")!).filter((id) => id.startsWith(`${g}:`)), group);
  const row = (page: Page, id: string) => page.getByTestId("workspace-tree").locator(`.tree-row-child button.node[data-node="${id}"]`);
  const upperHalf = { targetPosition: { x: 30, y: 3 } };

  it("a tab dragged within its workspace moves there in tmux, and the keyboard moves it too", async () => {
    b = await openBrowser();
    await seedStorage(b.page, {});
    await b.page.goto(TERM);
    await expect.poll(() => tabs(b.page, "zorvi")).toEqual(["zorvi:1", "zorvi:2", "zorvi:3"]);
    await row(b.page, "zorvi:3").dragTo(row(b.page, "zorvi:1"), upperHalf);
    await expect.poll(() => tabs(b.page, "zorvi")).toEqual(["zorvi:3", "zorvi:1", "zorvi:2"]);
    await expect.poll(async () => (await posts("/gateway/v1/workspaces/move")).map((p) => p.body)).toEqual([{ session: "zorvi", window: "3", index: 0 }]);
    // a tab cannot leave its workspace
    await row(b.page, "zorvi:1").dragTo(row(b.page, "api:1"), upperHalf);
    expect(await tabs(b.page, "zorvi")).toEqual(["zorvi:3", "zorvi:1", "zorvi:2"]);
    // the daemon's tree holds the new order after a reload
    await b.page.reload();
    await expect.poll(() => tabs(b.page, "zorvi")).toEqual(["zorvi:3", "zorvi:1", "zorvi:2"]);
    // the terminal takes the keyboard once it is connected; the user then goes to the tree
    await b.page.waitForFunction(() => !!document.activeElement?.closest(".xterm"));
    await row(b.page, "zorvi:3").focus();
    await b.page.keyboard.press("Alt+ArrowDown");
    await expect.poll(() => tabs(b.page, "zorvi")).toEqual(["zorvi:1", "zorvi:3", "zorvi:2"]);
    await expect.poll(async () => (await posts("/gateway/v1/workspaces/move")).map((p) => p.body).at(-1)).toEqual({ session: "zorvi", window: "3", index: 1 });
    await b.page.keyboard.press("Alt+ArrowDown");
    await expect.poll(() => tabs(b.page, "zorvi")).toEqual(["zorvi:1", "zorvi:2", "zorvi:3"]);
    expect(await b.page.evaluate(() => document.activeElement?.getAttribute("data-node"))).toBe("zorvi:3");
    // at the end nothing moves
    await b.page.keyboard.press("Alt+ArrowDown");
    await b.page.keyboard.press("Alt+ArrowUp");
    await expect.poll(() => tabs(b.page, "zorvi")).toEqual(["zorvi:1", "zorvi:3", "zorvi:2"]);
    // the row moves at once; its request may still be on the way
    await expect.poll(async () => (await posts("/gateway/v1/workspaces/move")).length).toBe(4);
  });

  it("herdr moves the tab by its id; a refused move puts the tab back and says why", async () => {
    b = await openBrowser();
    const tree = (await (await fetch(BASE + "/gateway/v1/workspaces")).json()) as { groups: unknown[] };
    await web({ hosts: { "": { tree: { ...tree, kind: "herdr" } } } });
    await seedStorage(b.page, {});
    await b.page.goto(TERM);
    await expect.poll(() => tabs(b.page, "zorvi")).toEqual(["zorvi:1", "zorvi:2", "zorvi:3"]);
    // over the last tab's panes the dragged tab goes after that tab: last
    await row(b.page, "zorvi:1").dragTo(b.page.getByTestId("workspace-tree").locator('[data-node="%8"]'));
    await expect.poll(() => tabs(b.page, "zorvi")).toEqual(["zorvi:2", "zorvi:3", "zorvi:1"]);
    await expect.poll(async () => (await posts("/gateway/v1/workspaces/move")).map((p) => p.body)).toEqual([{ tabId: "zorvi:1", index: 2 }]);
    await agents({ fail: { move: { status: 409, error: "herdr refused the move" } } });
    await row(b.page, "zorvi:3").dragTo(row(b.page, "zorvi:2"), upperHalf);
    await b.page.getByTestId("move-error").getByText("The tab could not be moved: herdr refused the move").waitFor();
    expect(await tabs(b.page, "zorvi")).toEqual(["zorvi:2", "zorvi:3", "zorvi:1"]);
    await b.page.screenshot({ path: `${OUT}/tab-move-refused.png` });
  });
});

describe("the All hosts list", () => {
  it("offers the node menu, and its actions reach the host that owns the node", async () => {
    await web({ hosts: { "dev@box": { version: "0.5.0", hostname: "box" } } });
    b = await openBrowser();
    const tabs = [{ id: "|", host: "", mux: "" }, { id: "dev@box|", host: "dev@box", mux: "" }];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }), "zorvi.recentHosts": JSON.stringify(["dev@box"]) });
    await b.page.goto(TERM);
    await b.page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"]').waitFor();
    await b.page.getByTestId("tab-add").click();
    await b.page.getByTestId("open-all-hosts").click();
    const list = b.page.getByTestId("all-hosts");
    const remoteRow = '[data-testid="all-hosts"] [data-host="dev@box"] [data-node="zorvi:2"]';
    await b.page.locator(remoteRow).waitFor();
    const menu = await menuOn(b.page, remoteRow);
    await menu.locator('[data-action="rename"]').click();
    await b.page.getByTestId("node-ask-input").fill("remote flake");
    await b.page.getByTestId("node-ask-confirm").click();
    const renames = async () =>
      (await requestLog()).filter((r) => r.method === "POST" && r.path.endsWith("/v1/workspaces/rename")).map((r) => ({ path: r.path, body: JSON.parse(r.body) }));
    await expect.poll(renames).toEqual([{ path: "/gateway/hosts/dev%40box/v1/workspaces/rename", body: { session: "zorvi", window: "2", label: "remote flake" } }]);

    // "open in terminal" shows the remote node in the All hosts tab
    await (await menuOn(b.page, remoteRow)).locator('[data-action="openTerminal"]').click();
    await expect.poll(() => Object.fromEntries(new URL(b.page.url()).searchParams)).toMatchObject({ node: "zorvi:2", view: "term" });
    await list.locator('[data-host="dev@box"] [data-node="zorvi:2"].is-selected').waitFor();
  });
});
