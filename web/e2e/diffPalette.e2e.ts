// The Diff tab against a real git repository served by the stand-in's diff
// service, code comments reaching the composer, and the palette, in Chromium.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { BASE, openBrowser, requestLog, resetStandIn, seedStorage, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });
const SESSION = "c0ffee01-aaaa-bbbb-cccc-00000000d1ff";

const post = async (path: string, body: unknown) => {
  const r = await fetch(BASE + path, { method: "POST", body: JSON.stringify(body), headers: { "Content-Type": "application/json" } });
  if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  return r.json();
};

// a 2x2 PNG
const LOGO_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4zwAE/xkgFAAb8gP91pbyKwAAAABJRU5ErkJggg==";
const MINIMAL_PDF =
  "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n" +
  "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>endobj\n" +
  "4 0 obj<</Length 38>>stream\nBT /F1 18 Tf 20 40 Td (Guide) Tj ET\nendstream endobj\n5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\n" +
  "trailer<</Root 1 0 R>>\n%%EOF\n";

let repo = "";
const git = (...args: string[]) => execFileSync("git", ["-c", "user.name=Dev", "-c", "user.email=dev@example.com", ...args], { cwd: repo, stdio: "pipe" }).toString();

beforeAll(() => {
  repo = join(mkdtempSync(join(tmpdir(), "zorvi-diff-")), "shop");
  mkdirSync(join(repo, "src"), { recursive: true });
  git("init", "-q", "-b", "main");
  writeFileSync(join(repo, "src/cart.ts"), "export function total(items: number[]): number {\n  let sum = 0;\n  for (const i of items) sum += i;\n  return sum;\n}\n");
  writeFileSync(join(repo, "README.md"), "# Shop\n\nA small shop.\n");
  git("add", ".");
  git("commit", "-q", "-m", "Start the shop");
  git("checkout", "-q", "-b", "fix/tax");
  writeFileSync(join(repo, "src/tax.ts"), "export const RATE = 0.2;\n");
  git("add", "src/tax.ts");
  git("commit", "-q", "-m", "Add the tax rate");
  git("checkout", "-q", "main");
  git("checkout", "-q", "-b", "feat/discounts");
  writeFileSync(join(repo, "README.md"), "# Shop\n\nA small shop with discounts.\n");
  git("commit", "-qam", "Mention discounts");
  // staged: a discount parameter; unstaged on top: rounding
  writeFileSync(join(repo, "src/cart.ts"), "export function total(items: number[], discount = 0): number {\n  let sum = 0;\n  for (const i of items) sum += i;\n  return sum * (1 - discount);\n}\n");
  git("add", "src/cart.ts");
  writeFileSync(join(repo, "src/cart.ts"), "export function total(items: number[], discount = 0): number {\n  let sum = 0;\n  for (const i of items) sum += i;\n  return Math.round(sum * (1 - discount) * 100) / 100;\n}\n");
  writeFileSync(join(repo, "src/<b>notes.txt"), "remember the tax\n");
});
afterAll(() => rmSync(resolve(repo, ".."), { recursive: true, force: true }));

const tree = (cwd: string) => ({
  kind: "tmux",
  groups: [
    {
      id: "shop",
      label: "shop",
      focused: true,
      children: [
        { id: "shop:1", label: "1", title: "Add discounts", focused: true, cwd, command: "claude", agent: "claude", sessionId: SESSION, agentStatus: "idle", paneCount: 1, agentPaneCount: 1, stateChangeOrder: 3 },
      ],
    },
  ],
});

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  await post("/test/diff", { reset: true, pull_request: null });
  await post("/test/transcripts", { reset: true });
});
afterEach(async () => {
  await b?.close();
});

async function openDiffTab(page: Page, narrow: boolean) {
  await page.goto(BASE + "/session/main?view=chat&node=shop%3A1");
  await page.getByTestId("chat").waitFor();
  if (narrow) await page.getByRole("button", { name: "Show or hide the right panel" }).click();
  await page.getByRole("tab", { name: "Diff" }).click();
  await page.getByTestId("diff-tab").waitFor();
}

describe("Diff tab", () => {
  it("shows staged, unstaged and untracked changes, and a code comment becomes a quote that is sent", async () => {
    b = await openBrowser({ width: 1600, height: 1000 });
    await web({ hosts: { "": { tree: tree(repo) } } });
    await seedStorage(b.page, {});
    await openDiffTab(b.page, false);
    const tab = b.page.getByTestId("diff-tab");
    const file = (section: string, path: string) => tab.locator(`[data-section="${section}"] [data-path="${path}"]`);
    await file("staged", "src/cart.ts").waitFor();
    await file("unstaged", "src/cart.ts").waitFor();
    // a hostile name is shown as text
    const hostile = file("untracked", "src/<b>notes.txt");
    expect(await hostile.locator(".diff-path-name").innerText()).toBe("<b>notes.txt");
    expect(await tab.locator("b").count()).toBe(0);
    expect(await tab.locator(".diff-branch").innerText()).toBe("feat/discounts");

    // the unstaged change, highlighted, with old and new sides numbered
    const unstaged = file("unstaged", "src/cart.ts");
    await unstaged.locator(".diff-file-toggle").click();
    await unstaged.locator('tr.diff-del[data-old="4"]').waitFor();
    await expect.poll(() => unstaged.locator('.diff-code span[style*="--tok-dark"]').count()).toBeGreaterThan(5);
    await unstaged.locator('tr.diff-add[data-new="4"] .diff-pick').click();
    await unstaged.locator('tr.diff-row[data-new="5"] .diff-pick').click({ modifiers: ["Shift"] });
    const comment = unstaged.locator(".diff-comment-input");
    await comment.fill("Round once, at the end.");
    await b.page.screenshot({ path: `${OUT}/diff-tab-comment-dark.png` });
    await comment.press("Control+Enter");
    await unstaged.locator(".diff-added").waitFor();

    // the composer shows it at once, and sending puts it in the message
    const quotes = b.page.getByTestId("quotes");
    await quotes.waitFor();
    expect(await quotes.locator(".chat-quote-text").textContent()).toBe("File: src/cart.ts:4-5\nDiff: unstaged changes\n```diff\n+  return Math.round(sum * (1 - discount) * 100) / 100;\n }\n```");
    const composer = b.page.getByTestId("composer");
    await composer.fill("Thanks.");
    await composer.press("Enter");
    await expect
      .poll(async () => (await requestLog()).filter((r) => r.path === "/gateway/v1/prompt").map((r) => JSON.parse(r.body).text))
      .toEqual([
        "Code comment 1\n> File: src/cart.ts:4-5\n> Diff: unstaged changes\n> ```diff\n> +  return Math.round(sum * (1 - discount) * 100) / 100;\n>  }\n> ```\nRound once, at the end.\n\nThanks.",
      ]);
  });

  it("follows the service's change events, and shows history and the pull request", async () => {
    b = await openBrowser({ width: 1600, height: 1000 });
    await web({ hosts: { "": { tree: tree(repo) } } });
    await post("/test/diff", { pull_request: { number: 42, title: "Discounts at checkout", url: "javascript:alert(1)", state: "open", author: "dev", base: "main", head: "feat/discounts" } });
    await seedStorage(b.page, {});
    await openDiffTab(b.page, false);
    const tab = b.page.getByTestId("diff-tab");
    await tab.locator('[data-section="unstaged"]').waitFor();

    writeFileSync(join(repo, "CHANGELOG.md"), "- discounts\n");
    try {
      await expect.poll(async () => (await post("/test/transcripts", {})).diff_open).toBe(1);
      await post("/test/transcripts", { diff_event: "change" });
      await tab.locator('[data-section="untracked"] [data-path="CHANGELOG.md"]').waitFor();
    } finally {
      rmSync(join(repo, "CHANGELOG.md"));
    }

    // the pull request's link is not followed when it is not http(s)
    const pr = tab.getByTestId("pull-request");
    expect(await pr.locator("a").count()).toBe(0);
    await pr.getByRole("button").click();
    const commit = tab.getByTestId("diff-commit");
    await commit.locator('[data-path="README.md"]').waitFor();
    expect(await commit.locator('[data-path="src/cart.ts"]').count()).toBe(0);

    await tab.locator(".diff-commit-row", { hasText: "Start the shop" }).click();
    await commit.locator(".diff-commit-title", { hasText: "Start the shop" }).waitFor();
    await commit.locator('[data-path="src/cart.ts"][data-status="added"]').waitFor();
    await commit.getByRole("button", { name: /Working tree/ }).click();
    await tab.locator('[data-section="staged"]').waitFor();
  });

  for (const theme of ["dark", "light"] as const)
    it(`browses the repository's files, compares another branch, and shows an image and a PDF from their raw bytes (${theme})`, async () => {
      mkdirSync(join(repo, "docs"), { recursive: true });
      writeFileSync(join(repo, "docs/logo.png"), Buffer.from(LOGO_PNG, "base64"));
      writeFileSync(join(repo, "docs/guide.pdf"), MINIMAL_PDF);
      writeFileSync(join(repo, "big.log"), ("x".repeat(99) + "\n").repeat(11_000));
      await post("/test/files", { reset: true, root: resolve(repo, "..") });
      try {
        b = await openBrowser({ width: 1600, height: 1000, colorScheme: theme });
        await web({ hosts: { "": { tree: tree(repo) } } });
        await seedStorage(b.page, {});
        await openDiffTab(b.page, false);
        const tab = b.page.getByTestId("diff-tab");
        await tab.locator('[data-section="unstaged"]').waitFor();
        const log = async (path: string) => (await requestLog()).filter((r) => r.path.endsWith(path)).map((r) => `${r.method} ${decodeURIComponent(r.raw_query.replace(/\+/g, " "))}`);

        // the branches, and what another one holds beyond the current one
        await tab.getByRole("button", { name: /^Branches: / }).click();
        const menu = tab.getByRole("menu", { name: "Branches" });
        await expect.poll(() => menu.getByRole("menuitemradio").allTextContents()).toEqual(["feat/discountscurrent", "fix/tax", "main"]);
        expect(await menu.getByRole("menuitemradio", { checked: true }).innerText()).toContain("feat/discounts");
        await menu.getByRole("menuitemradio", { name: "fix/tax" }).click();
        const commit = tab.getByTestId("diff-commit");
        await commit.locator('[data-path="src/tax.ts"][data-status="added"]').waitFor();
        expect(await commit.locator('[data-path="README.md"]').count()).toBe(0);
        expect(await tab.locator(".diff-branch").innerText()).toBe("fix/tax against feat/discounts");
        expect((await requestLog()).some((r) => r.path.endsWith("/api/state") && r.raw_query.includes("ref=feat%2Fdiscounts...fix%2Ftax"))).toBe(true);
        await b.page.screenshot({ path: `${OUT}/diff-branch-${theme}.png` });
        await tab.getByRole("button", { name: /^Branches: / }).click();
        await menu.getByRole("menuitemradio", { name: "feat/discounts" }).click();
        await tab.locator('[data-section="unstaged"]').waitFor();

        // the working tree's folders and a file, highlighted and numbered
        await tab.getByRole("button", { name: "Browse the files" }).click();
        const source = tab.getByTestId("diff-source");
        const names = () => source.locator(".diff-source-entry").allInnerTexts();
        await expect.poll(names).toEqual(["docs", "src", "big.log", "README.md"]);
        await source.getByRole("button", { name: "src", exact: true }).click();
        await expect.poll(names).toEqual(["<b>notes.txt", "cart.ts"]);
        await source.getByRole("button", { name: "cart.ts" }).click();
        const file = tab.getByTestId("diff-source-file");
        const code = file.getByRole("region", { name: "src/cart.ts" });
        await expect.poll(() => code.getAttribute("data-highlighted"), { timeout: 20_000 }).toBe("true");
        expect(await code.locator(".code-gutter").innerText()).toBe("1\n2\n3\n4\n5");
        await b.page.screenshot({ path: `${OUT}/diff-source-code-${theme}.png` });
        await file.getByRole("button", { name: "← Folder" }).click();
        await source.getByRole("button", { name: "↑ Up" }).click();

        // a large file only after the user asks
        await source.getByRole("button", { name: "big.log" }).click();
        await file.getByText("This file is large (1074 KiB).").waitFor();
        await file.getByRole("button", { name: "Show anyway" }).click();
        await expect.poll(() => file.locator(".code-gutter").evaluate((el) => el.textContent!.split("\n").length)).toBe(11_000);
        expect(await log("/api/source/blob")).toEqual(["GET ref=working-tree&path=src/cart.ts", "GET ref=working-tree&path=big.log", "GET ref=working-tree&path=big.log&force=1"]);
        await file.getByRole("button", { name: "← Folder" }).click();

        // an image and a PDF: HEAD for the type and date, then the bytes
        await source.getByRole("button", { name: "docs", exact: true }).click();
        await source.getByRole("button", { name: "logo.png" }).click();
        const img = file.getByRole("img", { name: "docs/logo.png" });
        await expect.poll(() => img.evaluate((el: HTMLImageElement) => el.complete && el.naturalWidth)).toBe(2);
        await b.page.screenshot({ path: `${OUT}/diff-source-image-${theme}.png` });
        await file.getByRole("button", { name: "← Folder" }).click();
        await source.getByRole("button", { name: "guide.pdf" }).click();
        const pdf = file.getByTestId("diff-source-pdf");
        await pdf.waitFor();
        expect(await pdf.getAttribute("src")).toMatch(/^blob:/);
        expect(await log("/api/source/raw")).toEqual(["HEAD path=docs/logo.png", "GET path=docs/logo.png&v=1", "HEAD path=docs/guide.pdf", "GET path=docs/guide.pdf&v=1"]);

        // a change event asks again; the same date keeps the address, a new one moves it
        await expect.poll(async () => (await post("/test/transcripts", {})).diff_open).toBeGreaterThanOrEqual(1);
        writeFileSync(join(repo, "docs/guide.pdf"), MINIMAL_PDF.replace("Guide", "Guide 2"));
        utimesSync(join(repo, "docs/guide.pdf"), new Date(), new Date(Date.now() + 5_000));
        await post("/test/transcripts", { diff_event: "change" });
        await expect.poll(() => log("/api/source/raw")).toEqual(["HEAD path=docs/logo.png", "GET path=docs/logo.png&v=1", "HEAD path=docs/guide.pdf", "GET path=docs/guide.pdf&v=1", "HEAD path=docs/guide.pdf", "GET path=docs/guide.pdf&v=2"]);
      } finally {
        rmSync(join(repo, "docs"), { recursive: true, force: true });
        rmSync(join(repo, "big.log"), { force: true });
        await post("/test/files", { reset: true });
      }
    });

  for (const theme of ["dark", "light"] as const)
    for (const [width, height] of [[1600, 1000], [720, 900]] as const)
      it(`looks right at ${width}x${height} (${theme})`, async () => {
        b = await openBrowser({ colorScheme: theme, width, height });
        await web({ hosts: { "": { tree: tree(repo) } } });
        await post("/test/diff", { pull_request: { number: 42, title: "Discounts at checkout", url: "https://example.com/pr/42", state: "open", author: "dev", base: "main", head: "feat/discounts" } });
        await seedStorage(b.page, {});
        await openDiffTab(b.page, width < 1000);
        const tab = b.page.getByTestId("diff-tab");
        const staged = tab.locator('[data-section="staged"] [data-path="src/cart.ts"]');
        await staged.locator(".diff-file-toggle").click();
        await expect.poll(() => staged.locator('.diff-code span[style*="--tok"]').count()).toBeGreaterThan(5);
        await b.page.screenshot({ path: `${OUT}/diff-tab-${width}-${theme}.png` });
      });
});

describe("palette", () => {
  const remoteTree = {
    kind: "tmux",
    groups: [
      {
        id: "edge",
        label: "edge-proxy",
        children: [
          { id: "edge:1", label: "1", title: "Warm the edge cache", cwd: "/srv/edge", command: "codex", agent: "codex", sessionId: "e1", agentStatus: "working", paneCount: 1, agentPaneCount: 1, stateChangeOrder: 2 },
        ],
      },
    ],
  };

  async function twoHosts(theme: "dark" | "light", width: number, height: number) {
    b = await openBrowser({ colorScheme: theme, width, height });
    await web({ hosts: { "dev@box": { version: "0.5.0", hostname: "box", tree: remoteTree } } });
    const tabs = [
      { id: "|", host: "", mux: "" },
      { id: "dev@box|", host: "dev@box", mux: "" },
    ];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }), "zorvi.recentHosts": JSON.stringify(["dev@box"]) });
    await b.page.goto(BASE + "/session/main?view=term");
    await b.page.getByTestId("workspace-tree").waitFor();
  }

  const palette = (p: Page) => p.getByRole("dialog", { name: "Jump to" });
  // a focused terminal keeps Ctrl+K (a control character there), and a
  // terminal that attaches takes the focus: press it with the focus elsewhere
  const jump = async (p: Page) => {
    for (let i = 0; i < 10; i++) {
      await p.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await p.keyboard.press("Control+k");
      if (await palette(p).waitFor({ timeout: 1_000 }).then(() => true, () => false)) return;
    }
    throw new Error("the palette did not open");
  };

  it("searches only this host in a host tab, every open host in the All hosts tab, and opens the pick", async () => {
    await twoHosts("dark", 1600, 1000);
    await jump(b.page);
    const dlg = palette(b.page);
    const input = dlg.getByRole("combobox");
    await input.fill("edge cache");
    await dlg.locator(".palette-empty").waitFor();
    await input.press("Escape");
    await dlg.waitFor({ state: "detached" });

    await b.page.getByTestId("tab-add").click();
    await b.page.getByTestId("open-all-hosts").click();
    await b.page.getByTestId("all-hosts").locator('[data-host="dev@box"] [data-node="edge:1"]').waitFor();
    await jump(b.page);
    await input.fill("edge cache");
    const hit = dlg.getByRole("option", { name: /Warm the edge cache/ });
    await hit.waitFor();
    expect(await hit.innerText()).toContain("box");
    expect(await hit.getAttribute("aria-selected")).toBe("true");

    // keyboard: arrows move, Tab stays inside, Enter opens
    await input.fill("");
    await input.press("ArrowDown");
    expect(await dlg.locator('[role="option"][aria-selected="true"]').getAttribute("data-index")).toBe("1");
    await input.press("ArrowUp");
    await b.page.keyboard.press("Tab");
    expect(await b.page.evaluate(() => !!document.activeElement?.closest(".palette"))).toBe(true);
    await input.fill("edge cache");
    await input.press("Enter");
    await dlg.waitFor({ state: "detached" });
    await expect.poll(() => new URL(b.page.url()).searchParams.get("node")).toBe("edge:1");
    await b.page.getByTestId("all-hosts").locator('[data-host="dev@box"] .node.is-selected[data-node="edge:1"]').waitFor();
    expect(await b.page.evaluate(() => JSON.parse(localStorage.getItem("zorvi.recent-visits") ?? "[]"))).toEqual(["edge:1"]);

    // the pick is listed first next time
    await jump(b.page);
    expect(await dlg.locator(".palette-group").first().innerText()).toMatch(/recent/i);
    expect(await dlg.getByRole("option").first().innerText()).toContain("Warm the edge cache");
  });

  for (const theme of ["dark", "light"] as const)
    for (const [width, height] of [[1600, 1000], [720, 900]] as const)
      it(`looks right at ${width}x${height} (${theme})`, async () => {
        await twoHosts(theme, width, height);
        await b.page.getByTestId("tab-add").click();
        await b.page.getByTestId("open-all-hosts").click();
        await b.page.getByTestId("all-hosts").locator('[data-host="dev@box"] [data-node="edge:1"]').waitFor();
        await jump(b.page);
        await palette(b.page).getByRole("option").first().waitFor();
        await b.page.screenshot({ path: `${OUT}/palette-${width}-${theme}.png` });
        await palette(b.page).getByRole("combobox").fill("re");
        await b.page.screenshot({ path: `${OUT}/palette-search-${width}-${theme}.png` });
      });
});
