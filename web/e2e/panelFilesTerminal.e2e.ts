// The right panel's Files and Terminal tabs in Chromium against the stand-in
// daemon, which works on a real folder made for each test.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Locator, Page } from "playwright-core";
import { BASE, control, openBrowser, resetStandIn, seedStorage, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });

const HTML_NAME = '<img src=x onerror="window.__pwned=1">.html';
const NEWLINE_NAME = "first\nsecond.txt";

let b: Browser | null = null;
let dir = "";

/** A repository with a sub-folder the session works in, and names meant to break a page. */
function makeRepo(): string {
  const d = realpathSync(mkdtempSync(join(tmpdir(), "zorvi-files-")));
  mkdirSync(join(d, ".git"));
  mkdirSync(join(d, "src"));
  writeFileSync(join(d, "src", "main.c"), "int main(void) { return 0; }\n");
  writeFileSync(join(d, "README.md"), "# demo\n");
  writeFileSync(join(d, "notes.txt"), "keep me\n");
  writeFileSync(join(d, HTML_NAME), "<b>hi</b>\n");
  writeFileSync(join(d, NEWLINE_NAME), "two lines\n");
  return d;
}

function tree(cwd: string) {
  return {
    kind: "tmux",
    capabilities: {},
    groups: [
      {
        id: "proj",
        label: "proj",
        focused: true,
        children: [{ id: "proj:1", label: "1", title: "shell", focused: true, cwd, command: "sh", agentStatus: "unknown", paneCount: 1 }],
      },
    ],
  };
}

beforeEach(async () => {
  await resetStandIn();
  await fetch(BASE + "/test/pty", { method: "POST", body: JSON.stringify({ reset: true }) });
  dir = makeRepo();
  await fetch(BASE + "/test/files", { method: "POST", body: JSON.stringify({ reset: true, root: dir }) });
});
afterEach(async () => {
  await b?.close();
  b = null;
  await fetch(BASE + "/test/files", { method: "POST", body: JSON.stringify({ reset: true }) });
  rmSync(dir, { recursive: true, force: true });
});

async function showRail(page: Page): Promise<Locator> {
  const rail = page.getByRole("complementary", { name: "Right panel" });
  const session = page.locator(".session[data-rail]");
  await session.waitFor();
  const state = await session.getAttribute("data-rail");
  if (state !== "docked" && state !== "overlay") await page.getByRole("button", { name: "Show or hide the right panel" }).click();
  await rail.waitFor();
  return rail;
}

async function openFiles(opts: { colorScheme?: "dark" | "light"; width?: number; height?: number } = {}): Promise<{ page: Page; tab: Locator }> {
  await web({ hosts: { "": { tree: tree(join(dir, "src")) } } });
  b = await openBrowser(opts);
  await seedStorage(b.page, {});
  await b.page.goto(`${BASE}/session/main?view=term&node=proj%3A1`);
  const rail = await showRail(b.page);
  await rail.getByRole("tab", { name: "Files" }).click();
  const tab = rail.getByTestId("files-tab");
  await tab.getByRole("list").waitFor();
  return { page: b.page, tab };
}

const row = (tab: Locator, name: string) => tab.locator(".files-row").filter({ has: tab.page().getByText(name, { exact: true }) });

async function rowAction(tab: Locator, name: string, action: string): Promise<void> {
  await row(tab, name).getByRole("button", { name: `Actions for ${name}` }).click();
  await tab.getByRole("menu").getByRole("menuitem", { name: action, exact: true }).click();
}

describe("files tab", () => {
  it("opens at the repository root, browses into folders and back, and shows hostile names as text", async () => {
    const { page, tab } = await openFiles();
    const names = () => tab.getByTestId("file-name").allTextContents();
    // the session works in src/, the tab opens at the repository above it
    await expect.poll(names).toEqual(["src", HTML_NAME, "first\\nsecond.txt", "notes.txt", "README.md"]);
    expect(await tab.locator(".files-list img").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();

    await tab.getByRole("button", { name: "src", exact: true }).first().click();
    await expect.poll(names).toEqual(["main.c"]);
    await tab.getByRole("button", { name: "Up one folder" }).click();
    await expect.poll(names).toContain("README.md");

    // a daemon that sends a name with a path in it: shown as text, offered no action
    const listed = await fetch(BASE + "/test/diff", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
    const services = ((await listed.json()) as { services: Record<string, string> }).services;
    const sid = Object.keys(services).find((k) => services[k] === dir);
    const entries = [{ name: "../../etc/passwd", type: "file", size: 1 }, { name: "ok.txt", type: "file" }];
    await control({ rules: [{ method: "GET", path: `/gateway/v1/diff/${sid}/api/source/tree`, status: 200, json: { entries }, times: 1 }] });
    await tab.getByRole("button", { name: "Refresh" }).click();
    await expect.poll(names).toEqual(["../../etc/passwd", "ok.txt"]);
    const odd = row(tab, "../../etc/passwd");
    expect(await odd.getAttribute("data-plain")).toBe("false");
    expect(await odd.getByRole("button").count()).toBe(0);
  });

  it("uploads, renames, deletes after asking, and downloads files and folders", async () => {
    const { page, tab } = await openFiles();
    await row(tab, "notes.txt").waitFor();

    // an upload whose name is taken gets a new one; nothing is replaced
    await tab.getByTestId("files-upload-input").setInputFiles([
      { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("uploaded\n") },
      { name: "fresh.bin", mimeType: "", buffer: Buffer.from([0, 1, 2]) },
    ]);
    await row(tab, "notes (1).txt").waitFor();
    await row(tab, "fresh.bin").waitFor();
    expect(readFileSync(join(dir, "notes.txt"), "utf8")).toBe("keep me\n");
    expect(readFileSync(join(dir, "notes (1).txt"), "utf8")).toBe("uploaded\n");

    // rename: a name with a slash is refused in the page, a taken name by the daemon
    await rowAction(tab, "notes (1).txt", "Rename");
    const field = tab.getByLabel("New name for notes (1).txt");
    await field.fill("sub/evil.txt");
    await field.press("Enter");
    await tab.getByText("A name cannot be empty").waitFor();
    await field.fill("README.md");
    await field.press("Enter");
    await tab.getByRole("alert").filter({ hasText: "already exists" }).waitFor();
    expect(readFileSync(join(dir, "README.md"), "utf8")).toBe("# demo\n");
    await rowAction(tab, "notes (1).txt", "Rename");
    await tab.getByLabel("New name for notes (1).txt").fill("renamed.txt");
    await tab.getByLabel("New name for notes (1).txt").press("Enter");
    await row(tab, "renamed.txt").waitFor();
    expect(readFileSync(join(dir, "renamed.txt"), "utf8")).toBe("uploaded\n");

    // delete asks first; cancelling keeps the file
    await rowAction(tab, "renamed.txt", "Delete");
    const dialog = page.getByRole("dialog", { name: "Delete renamed.txt?" });
    await dialog.getByRole("button", { name: "Cancel" }).click();
    expect(existsSync(join(dir, "renamed.txt"))).toBe(true);
    await rowAction(tab, "src", "Delete");
    await page.getByRole("dialog", { name: "Delete src?" }).getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => readdirSync(dir).sort()).not.toContain("src");
    await expect.poll(() => row(tab, "src").count()).toBe(0);

    // downloads: a file as itself, a file as zip, a hostile name saved under a plain one
    const download = async (name: string, action: string) => {
      const [d] = await Promise.all([page.waitForEvent("download"), rowAction(tab, name, action)]);
      const path = await d.path();
      return { name: d.suggestedFilename(), bytes: readFileSync(path!) };
    };
    const plain = await download("README.md", "Download");
    expect(plain).toEqual({ name: "README.md", bytes: Buffer.from("# demo\n") });
    const zip = await download("renamed.txt", "Download as zip");
    expect(zip.name).toBe("renamed.txt.zip");
    expect(zip.bytes.subarray(0, 2).toString()).toBe("PK");
    const odd = await download("first\\nsecond.txt", "Download");
    expect(odd.name).not.toMatch(/[\n/]/);
    expect(odd.bytes.toString()).toBe("two lines\n");
  });

  it("copies the path relative to the root, and reveals only inside the shell", async () => {
    let { page, tab } = await openFiles();
    await tab.getByRole("button", { name: "src", exact: true }).click();
    await row(tab, "main.c").getByRole("button", { name: "Actions for main.c" }).click();
    expect(await tab.getByRole("menu").getByRole("menuitem").allTextContents()).toEqual([
      "Preview", "Download", "Download as zip", "Rename", "Copy relative path", "Delete",
    ]);
    await page.keyboard.press("Escape");
    await b!.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: BASE });
    await rowAction(tab, "main.c", "Copy relative path");
    await row(tab, "main.c").getByText("Relative path copied.").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("src/main.c");
    await b!.close();

    // the shell's globals, faked: the first reveal succeeds, the second is refused
    b = await openBrowser();
    await b.context.addInitScript(() => {
      const w = window as unknown as Record<string, unknown>;
      const calls: unknown[] = [];
      w.__shellCalls = calls;
      w.__ZORVI_DESKTOP__ = { version: "0.4.23", os: "linux", arch: "x86_64" };
      w.__ZORVI__ = {
        core: {
          invoke: (command: string, args: unknown) => {
            if (command !== "reveal_path") return Promise.resolve(null);
            calls.push(args);
            return calls.length > 1 ? Promise.reject(new Error("no such file")) : Promise.resolve(null);
          },
        },
      };
    });
    page = b.page;
    await seedStorage(page, {});
    await page.goto(`${BASE}/session/main?view=term&node=proj%3A1`);
    const rail = await showRail(page);
    await rail.getByRole("tab", { name: "Files" }).click();
    tab = rail.getByTestId("files-tab");
    await rowAction(tab, "README.md", "Show in file manager");
    await rowAction(tab, "README.md", "Show in file manager");
    await row(tab, "README.md").getByText("Could not show the file.").waitFor();
    expect(await page.evaluate(() => (window as unknown as { __shellCalls: unknown[] }).__shellCalls)).toEqual([
      { path: join(dir, "README.md") },
      { path: join(dir, "README.md") },
    ]);
  });

  for (const theme of ["dark", "light"] as const)
    it(`previews code highlighted with line numbers, and leaves large or binary files to a download (${theme})`, async () => {
      writeFileSync(join(dir, "src", "main.c"), '#include <stdio.h>\n\nint main(void) {\n  printf("hi\\n");\n  return 0;\n}\n');
      writeFileSync(join(dir, "big.txt"), "x".repeat(2 * 1024 * 1024 + 1));
      writeFileSync(join(dir, "blob.bin"), Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0, 1, 2]));
      const { page, tab } = await openFiles({ colorScheme: theme });
      const preview = page.getByRole("region", { name: "Preview" });

      await tab.getByRole("button", { name: "src", exact: true }).first().click();
      await tab.getByRole("button", { name: "main.c", exact: true }).click();
      const code = preview.getByRole("region", { name: "main.c" });
      await expect.poll(() => code.getAttribute("data-highlighted"), { timeout: 20_000 }).toBe("true");
      expect(await code.locator(".code-gutter").innerText()).toBe("1\n2\n3\n4\n5\n6");
      expect(await code.locator(".code-lines").innerText()).toContain('printf("hi\\n");');
      await page.screenshot({ path: `${OUT}/file-preview-code-${theme}.png` });
      // the keyword, the string and the plain text are drawn in different colours
      const colours = await code.locator(".code-row span").evaluateAll((els) => Object.fromEntries(els.map((el) => [el.textContent!.trim(), getComputedStyle(el).color])));
      expect(new Set([colours["return"], colours['"hi'], colours[";"]]).size).toBe(3);
      await page.keyboard.press("Escape");

      await tab.getByRole("button", { name: "Up one folder" }).click();
      for (const [name, says] of [
        ["big.txt", "This file is too large to preview."],
        ["blob.bin", "This file cannot be shown here."],
      ] as const) {
        await tab.getByRole("button", { name, exact: true }).click();
        await preview.getByText(says).waitFor();
        expect(await preview.getByRole("link", { name: "Download" }).getAttribute("download")).not.toBeNull();
        expect(await preview.locator(".code-view").count()).toBe(0);
        await page.keyboard.press("Escape");
      }
    });

  it("says what went wrong when the daemon refuses", async () => {
    const { tab } = await openFiles();
    await row(tab, "notes.txt").waitFor();
    await control({ rules: [{ path: "/gateway/v1/files/delete", status: 500, json: { error: "disk on fire" }, times: 1 }] });
    await rowAction(tab, "notes.txt", "Delete");
    await tab.page().getByRole("dialog").getByRole("button", { name: "Delete" }).click();
    await tab.getByRole("alert").filter({ hasText: "disk on fire" }).waitFor();
    expect(existsSync(join(dir, "notes.txt"))).toBe(true);
    await row(tab, "notes.txt").waitFor();
  });

  for (const [width, height] of [
    [1600, 1000],
    [760, 900],
  ] as const)
    for (const theme of ["light", "dark"] as const)
      it(`looks right at ${width}px in the ${theme} theme`, async () => {
        const { page, tab } = await openFiles({ colorScheme: theme, width, height });
        await row(tab, "README.md").waitFor();
        await row(tab, "notes.txt").getByRole("button", { name: "Actions for notes.txt" }).click();
        await tab.getByRole("menu").waitFor();
        await page.screenshot({ path: `${OUT}/files-${width}-${theme}.png` });
        // nothing of the row spills out of the panel
        const overflow = await tab.evaluate((el) => el.scrollWidth - el.clientWidth);
        expect(overflow).toBeLessThanOrEqual(0);
        await page.keyboard.press("Escape");
        await rowAction(tab, HTML_NAME, "Delete");
        const dialog = page.getByRole("dialog");
        await dialog.waitFor();
        await page.screenshot({ path: `${OUT}/files-${width}-${theme}-confirm.png` });
        // the dialog sits above everything, the right panel included
        const box = (await dialog.boundingBox())!;
        expect(await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('[role="dialog"]'), [box.x + box.width / 2, box.y + 8])).toBe(true);
        await dialog.getByRole("button", { name: "Cancel" }).click();
        expect(existsSync(join(dir, HTML_NAME))).toBe(true);
      });
});

/** The text of the terminal on screen (only one is, while the center shows chat). */
function screenText(page: Page): Promise<string> {
  return page.evaluate(() => {
    type View = { element: HTMLElement; term: { buffer: { active: { length: number; getLine(i: number): { translateToString(trim: boolean): string } | undefined } } } };
    const table = (window as unknown as { __zorviTerminals: { live: Set<{ term: View; disposed: boolean }> } }).__zorviTerminals;
    const shown = [...table.live].filter((a) => !a.disposed && a.term.element.isConnected);
    if (shown.length !== 1) return `${shown.length} terminals on screen`;
    const buf = shown[0].term.term.buffer.active;
    const lines: string[] = [];
    for (let i = 0; i < buf.length; i++) lines.push(buf.getLine(i)?.translateToString(true) ?? "");
    return lines.join("\n");
  });
}

describe("terminal tab", () => {
  it("keeps a live terminal beside the chat, and steps aside when the center shows that terminal", async () => {
    b = await openBrowser({ width: 1600, height: 1000 });
    await seedStorage(b.page, {});
    const page = b.page;
    await page.goto(`${BASE}/session/main?node=${encodeURIComponent("zorvi:1")}`);
    await page.getByRole("tab", { name: "Chat", exact: true, selected: true }).waitFor();
    const rail = await showRail(page);
    await rail.getByRole("tab", { name: "Terminal" }).click();
    const slot = rail.locator('[data-testid="terminal-slot"][data-status="live"]');
    await slot.waitFor();
    await slot.getByTestId("terminal").click();
    await page.keyboard.type("echo rail-$((6*7))\n");
    await expect.poll(() => screenText(page)).toMatch(/^rail-42$/m);
    await page.screenshot({ path: `${OUT}/terminal-tab-1600-dark.png` });

    // pinned, it stays on its node while the center moves to another session
    await rail.getByRole("button", { name: "Pin" }).click();
    await page.getByRole("tab", { name: "Term", exact: true }).click();
    await rail.getByText("This terminal is open in the center").waitFor();
    await expect.poll(() => screenText(page)).toMatch(/^rail-42$/m);
    await page.getByRole("tab", { name: "Chat", exact: true }).click();
    await rail.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await rail.getByText("Pinned: Refactor the relay").waitFor();
  });
});

describe("pinned terminals", () => {
  it("are kept per workspace and across a reload; the Terminal shortcut opens the tab only where one is pinned", async () => {
    b = await openBrowser({ width: 1600, height: 1000 });
    await seedStorage(b.page, {});
    const page = b.page;
    await page.goto(`${BASE}/session/main?node=${encodeURIComponent("zorvi:1")}`);
    await page.getByRole("tab", { name: "Chat", exact: true, selected: true }).waitFor();
    const rail = await showRail(page);
    await rail.getByRole("tab", { name: "Terminal" }).click();
    await rail.getByText("Following: Refactor the relay").waitFor();
    await rail.getByRole("button", { name: "Pin" }).click();
    await rail.getByText("Pinned: Refactor the relay").waitFor();
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("zorvi.rail.pins") ?? "null"));
    expect(Object.values(await stored())).toEqual([{ zorvi: "zorvi:1" }]);

    // another node of the same workspace keeps the pin; another workspace follows its own node
    const tree = page.getByTestId("workspace-tree");
    await tree.locator('[data-node="zorvi:2"]').click();
    await expect.poll(() => new URL(page.url()).searchParams.get("node")).toBe("zorvi:2");
    await rail.getByText("Pinned: Refactor the relay").waitFor();
    await tree.locator('[data-node="api:1"]').click();
    await rail.getByText("Following: Add token bucket").waitFor();

    // after a reload the panel opens on its first tab; the shortcut does nothing without a pin
    await page.reload();
    await page.getByRole("tab", { name: "Chat", exact: true, selected: true }).waitFor();
    const tab = (name: string) => rail.getByRole("tab", { name, exact: true });
    await tab("Web").and(page.locator('[aria-selected="true"]')).waitFor();
    await page.locator("body").press("Control+Alt+4");
    await page.locator("body").press("Control+Alt+3");
    await tab("Diff").and(page.locator('[aria-selected="true"]')).waitFor();
    expect(await tab("Terminal").getAttribute("aria-selected")).toBe("false");
    await tree.locator('[data-node="zorvi:2"]').click();
    await expect.poll(() => new URL(page.url()).searchParams.get("node")).toBe("zorvi:2");
    await page.locator("body").press("Control+Alt+4");
    await tab("Terminal").and(page.locator('[aria-selected="true"]')).waitFor();
    await rail.getByText("Pinned: Refactor the relay").waitFor();
  });
});
