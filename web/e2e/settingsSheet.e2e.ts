// The rest of the settings dialog and the host daemon sheet, in Chromium
// against the stand-in daemon: doctor, integrations, options, update and
// release notes, the control modes' interplay, and custom themes.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Locator, Page } from "playwright-core";
import { BASE, openBrowser, requestLog, resetStandIn, seedStorage, settled, web, type Browser } from "./harness";
import { lowContrastTexts } from "./textContrast";
import { BUILTIN_THEMES } from "../src/appearance/theme";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });

let b: Browser | null = null;
const pty = async (cmd: Record<string, unknown> = {}) => {
  const r = await fetch(BASE + "/test/pty", { method: "POST", body: JSON.stringify(cmd) });
  return (await r.json()) as { open: number; streams: Array<{ query: Record<string, string>; open: boolean }> };
};
const daemon = async (cmd?: Record<string, unknown>) => {
  const r = await fetch(BASE + "/test/daemon", cmd ? { method: "POST", body: JSON.stringify(cmd), headers: { "Content-Type": "application/json" } } : {});
  return (await r.json()) as { calls: Array<{ op: string; targets: string[] }>; options: Array<{ name: string; value: boolean; pending?: boolean }>; autoUpdate: string; update_state: string };
};

beforeEach(async () => {
  await resetStandIn();
  await pty({ reset: true });
});
afterEach(async () => {
  await b?.close();
  b = null;
});

async function openSession(opts: { colorScheme?: "dark" | "light"; width?: number; height?: number; node?: string; storage?: Record<string, string> } = {}): Promise<Page> {
  b = await openBrowser(opts);
  await seedStorage(b.page, opts.storage ?? {});
  await b.page.goto(`${BASE}/session/main?view=term&node=${encodeURIComponent(opts.node ?? "api:2")}`);
  await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
  return b.page;
}

/** The pane and hideSidebar of the newest open terminal stream. */
async function latestStream(): Promise<[string | null, string | null]> {
  const s = (await pty()).streams.filter((x) => x.open).at(-1);
  return [s?.query.pane ?? null, s?.query.hideSidebar ?? null];
}

async function openSheet(page: Page): Promise<Locator> {
  await page.getByTestId("host-chip").click();
  const sheet = page.getByRole("dialog", { name: "Host daemon" });
  await sheet.waitFor();
  return sheet;
}

async function openSettings(page: Page, section: string): Promise<Locator> {
  await page.getByTestId("open-settings").click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("tab", { name: section }).click();
  return dialog;
}

describe("host daemon sheet", () => {
  it("the doctor shows the failing feature as failing, and the chip opens straight onto it", async () => {
    const page = await openSession();
    await page.getByTestId("doctor-flag").waitFor();
    const sheet = await openSheet(page);
    expect(await sheet.getByRole("tab", { name: "Doctor" }).getAttribute("aria-selected")).toBe("true");
    await expect.poll(() => sheet.getByTestId("doctor-summary").getAttribute("data-state")).toBe("fail");
    const diff = sheet.locator('[data-feature="diff"]');
    expect(await diff.getAttribute("data-status")).toBe("fail");
    expect(await diff.innerText()).toMatch(/Diff[\s\S]*git was not found on PATH[\s\S]*Fix: Install git, then restart zorvi-hook\.[\s\S]*Fails/);
    expect(await sheet.locator('[data-feature="workspaces"]').getAttribute("data-status")).toBe("ok");
    expect(await sheet.locator('.doctor-checks tr[data-status="fail"]').innerText()).toMatch(/git\s+not found on PATH/);

    // a fresh report from the daemon replaces the shown one
    const fixed = { version: "0.5.0", features: [{ id: "diff", name: "Diff", about: "a", status: "ok", detail: "git 2.39" }], checks: [], fixes: [] };
    await daemon({ doctor: fixed });
    await sheet.getByRole("button", { name: "Check again" }).click();
    await expect.poll(() => sheet.getByTestId("doctor-summary").getAttribute("data-state")).toBe("ok");
    expect(await sheet.locator('[data-feature="diff"]').getAttribute("data-status")).toBe("ok");
  });

  it("an older daemon's doctor says it must be updated", async () => {
    await fetch(BASE + "/test/control", { method: "POST", body: JSON.stringify({ version: "0.4.3" }) });
    // the outdated-daemon notice is not what this is about
    const page = await openSession({ storage: { "zorvi.hookNagDismissed": JSON.stringify({ "": { version: "0.4.3", min: "0.4.21" } }) } });
    const sheet = await openSheet(page);
    await sheet.getByRole("tab", { name: "Doctor" }).click();
    expect(await sheet.getByTestId("doctor-too-old").innerText()).toContain("0.4.4 or newer");
  });

  it("a doctor refresh that ends without a report says the daemon must be updated", async () => {
    await daemon({ doctor: null });
    const page = await openSession();
    const sheet = await openSheet(page);
    await sheet.getByRole("tab", { name: "Doctor" }).click();
    // the refresh socket stays silent about the doctor until the page stops waiting
    await expect.poll(() => sheet.getByTestId("doctor-too-old").innerText().catch(() => ""), { timeout: 40_000 }).toContain("0.4.4 or newer");
  }, 90_000);

  it("installs and uninstalls agent hooks through the daemon", async () => {
    const page = await openSession();
    const sheet = await openSheet(page);
    await sheet.getByRole("tab", { name: "Integrations" }).click();
    const row = (target: string) => sheet.locator(`[data-target="${target}"]`);
    await row("codex").waitFor();
    expect(await row("codex").innerText()).toContain("Outdated");
    expect(await row("gemini").getByRole("button").count()).toBe(0);

    await row("codex").getByRole("button", { name: "Update" }).click();
    await expect.poll(() => row("codex").getAttribute("data-status")).toBe("installed");
    await row("claude").getByRole("button", { name: "Uninstall" }).click();
    await expect.poll(() => row("claude").getAttribute("data-status")).toBe("missing");
    expect((await daemon()).calls).toEqual([
      { op: "install", targets: ["codex"] },
      { op: "uninstall", targets: ["claude"] },
    ]);

    // an agent the host lacks comes back as a failed result, shown with the daemon's words
    await daemon({ integrations: [{ target: "gemini", status: "missing" }] });
    await sheet.getByRole("tab", { name: "Options" }).click();
    await sheet.getByRole("tab", { name: "Integrations" }).click();
    await row("gemini").getByRole("button", { name: "Install" }).waitFor();
    // the agent goes away between the listing and the click
    await daemon({ integrations: [{ target: "gemini", status: "not_found" }] });
    await row("gemini").getByRole("button", { name: "Install" }).click();
    await sheet.getByText("gemini: gemini is not installed on this host").waitFor();
  });

  it("an integration route the daemon lacks says the daemon is too old", async () => {
    await fetch(BASE + "/test/control", { method: "POST", body: JSON.stringify({ rules: [{ path_prefix: "/gateway/v1/integrations/", status: 404, json: { error: "not found" } }] }) });
    const page = await openSession();
    const sheet = await openSheet(page);
    await sheet.getByRole("tab", { name: "Integrations" }).click();
    await sheet.getByRole("button", { name: "Install all" }).click();
    await sheet.getByText(/too old for this action/).waitFor();
    expect(await sheet.locator('[data-target="codex"]').getAttribute("data-status")).toBe("outdated");
  });

  it("changes the daemon's options and update mode, and says when a restart is needed", async () => {
    const page = await openSession();
    const sheet = await openSheet(page);
    await sheet.getByRole("tab", { name: "Options" }).click();
    await sheet.getByRole("switch", { name: "Always discover sessions" }).check();
    await sheet.getByText("Takes effect after the daemon restarts.").waitFor();
    await sheet.getByRole("switch", { name: "Background git fetch" }).uncheck();
    // an option the page has no words for shows the daemon's own
    await sheet.getByRole("switch", { name: "tree-cache" }).waitFor();
    await sheet.getByRole("radio", { name: "Automatic" }).click();
    await expect.poll(async () => (await daemon()).autoUpdate).toBe("auto");
    const opts = Object.fromEntries((await daemon()).options.map((o) => [o.name, o]));
    expect(opts["always-on-discovery"]).toMatchObject({ value: true, pending: true });
    expect(opts["git-background-fetch"]).toMatchObject({ value: false });
    expect(await sheet.getByRole("radio", { name: "Automatic" }).getAttribute("aria-checked")).toBe("true");
  });

  it("shows the daemon's update and release notes from the feed, and installs through the daemon", async () => {
    const page = await openSession();
    const sheet = await openSheet(page);
    await sheet.getByRole("tab", { name: "Update" }).click();
    const status = sheet.getByTestId("update-status");
    await status.getByText("v0.6.0 is available").waitFor();
    expect(await sheet.getByTestId("update-facts").innerText()).toMatch(/Running\s+v0\.5\.0\s+Latest release\s+v0\.6\.0/);
    await sheet.getByRole("button", { name: "Check now" }).click();
    await sheet.getByText("Mode: ask · Installed by: script").waitFor();
    await sheet.getByRole("button", { name: "Install update" }).click();
    await status.getByText("Installing…").waitFor();
    expect((await daemon()).update_state).toBe("installing");

    await sheet.getByRole("tab", { name: "What’s New" }).click();
    const notes = sheet.getByTestId("release-notes");
    expect(await notes.locator('[data-version="0.6.0"]').innerText()).toMatch(/v0\.6\.0[\s\S]*New[\s\S]*Doctor explains every failing feature\.\nFaster workspace trees/);
    expect(await notes.locator('[data-version="0.5.0"]').innerText()).toContain("Running");
    // a plain browser reads the daemon's feed through the gateway, never cached
    expect((await requestLog()).some((r) => r.path === "/gateway/v1/update/manifest")).toBe(true);
    const stored = JSON.parse((await page.evaluate(() => localStorage.getItem("zorvi.updateManifest")))!);
    expect(stored.manifest.latest).toBe("0.6.0");
  });

  it("a feed that fails with nothing stored says so on the Update tab", async () => {
    await daemon({ manifest: null });
    const page = await openSession();
    const sheet = await openSheet(page);
    await sheet.getByRole("tab", { name: "Update" }).click();
    await sheet.getByText("The release feed could not be read.").waitFor();
  });
});

describe("settings sections", () => {
  it("herdr control mode turns hiding herdr's sidebar off, and the terminal follows both", async () => {
    const panes = ["p1", "p2"].map((id) => ({ id, label: id, title: `pane ${id}` }));
    await web({
      hosts: {
        "": {
          muxes: [{ id: "herdr:default", active: true }],
          tree: { kind: "herdr", capabilities: { paneFocus: "exact" }, groups: [{ id: "ws", label: "ws", focused: true, children: [{ id: "t1", label: "t1", focused: true, paneCount: 2, panes }] }] },
        },
      },
    });
    const page = await openSession({ node: "p1" });
    const dialog = await openSettings(page, "Terminal");
    const hide = dialog.getByRole("switch", { name: "Hide herdr’s collapsed sidebar" });
    const control = dialog.getByRole("switch", { name: "herdr control mode" });
    const sidebarCalls = async () => (await requestLog()).filter((r) => r.method === "POST" && r.path === "/gateway/v1/pty").map((r) => new URLSearchParams(r.raw_query).get("hideSidebar"));
    await hide.check();
    // the open terminal hides herdr's sidebar at once
    await expect.poll(sidebarCalls).toEqual(["true"]);

    await control.check();
    expect(await hide.isDisabled()).toBe(true);
    expect(await hide.isChecked()).toBe(false);
    await dialog.getByText("Off while herdr control mode is on").waitFor();
    await expect.poll(latestStream).toEqual(["p1", null]);

    // leaving control mode brings the stored choice back
    await control.uncheck();
    expect(await hide.isChecked()).toBe(true);
    await expect.poll(async () => (await sidebarCalls()).at(-1)).toBe("true");
    expect((await pty()).streams.some((x) => x.open && !x.query.pane)).toBe(true);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("zorvi.terminal.prefs")))!)).toMatchObject({ hideHerdrSidebar: true, herdrPaneStreams: false });
  });

  it("tmux control mode streams the chosen pane", async () => {
    const page = await openSession({ node: "api:2" });
    const dialog = await openSettings(page, "Terminal");
    await dialog.getByRole("switch", { name: "tmux control mode" }).check();
    await expect.poll(latestStream).toEqual(["api:2", null]);
    expect((await pty()).streams.at(-1)!.query.mux).toBe("tmux");
  });

  it("a custom theme imports, applies and deletes", async () => {
    const page = await openSession({ colorScheme: "dark" });
    const dialog = await openSettings(page, "Theme");
    const file = dialog.getByTestId("theme-file");
    await file.setInputFiles({ name: "bad.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify({ name: "Bad", mode: "light", colors: { bg: "url(https://example.test/x)" } })) });
    await dialog.getByText("The colour “bg” is not a plain colour").waitFor();

    const theme = { name: "Paper <b>ink</b>", mode: "light", colors: { bg: "#fdfcf7", text: "#1d1b16", accent: "rgb(180, 60, 20)" } };
    await file.setInputFiles({ name: "paper.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(theme)) });
    const swatch = dialog.getByRole("radio", { name: "Paper <b>ink</b>" });
    await swatch.waitFor();
    expect(await swatch.getAttribute("aria-checked")).toBe("true");
    const look = () => page.evaluate(() => [document.documentElement.dataset.theme, getComputedStyle(document.documentElement).getPropertyValue("--color-bg").trim(), localStorage.getItem("zorvi.theme")]);
    expect(await look()).toEqual(["light", "#fdfcf7", "custom-paper-b-ink-b"]);
    expect(await dialog.getByText("The colour").count()).toBe(0);

    // it survives a reload, applied before the page code runs
    await page.reload();
    await page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    expect(await look()).toEqual(["light", "#fdfcf7", "custom-paper-b-ink-b"]);

    const again = await openSettings(page, "Theme");
    await again.getByRole("button", { name: "Delete Paper <b>ink</b>" }).click();
    await again.getByRole("button", { name: "Delete", exact: true }).click();
    await again.getByRole("radio", { name: "Paper <b>ink</b>" }).waitFor({ state: "detached" });
    expect(await look()).toEqual(["dark", "#0f1115", null]);
    expect(await page.evaluate(() => localStorage.getItem("zorvi.theme.custom"))).toBeNull();
  });

  it("sidebar, sound and speech choices take effect and are stored; the speech key never under a mirrored key", async () => {
    const page = await openSession();
    const dialog = await openSettings(page, "General");
    const row = page.locator('[data-node="zorvi:1"] .node-title');
    expect(await row.innerText()).toBe("Refactor the relay");
    await dialog.getByRole("switch", { name: "Multiplexer names" }).check();
    // the sidebar behind the dialog follows at once
    await expect.poll(() => row.innerText()).toBe("1");
    await dialog.getByRole("switch", { name: "Notification sounds" }).uncheck();
    await dialog.getByRole("tab", { name: "Speech" }).click();
    await dialog.getByRole("radio", { name: "Speech endpoint" }).click();
    await dialog.getByLabel("Endpoint").fill("http://127.0.0.1:9/v1");
    await dialog.getByLabel("API key").fill("sk-test-123");
    await dialog.getByLabel("Voice").selectOption("nova");
    const stored = await page.evaluate(() => Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])));
    expect(JSON.parse(stored["zorvi.sidebar.prefs"]!)).toMatchObject({ muxNames: true });
    expect(JSON.parse(stored["zorvi.sound"]!)).toEqual({ enabled: false });
    expect(JSON.parse(stored["zorvi.speech"]!)).toMatchObject({ engine: "openai", openaiBaseUrl: "http://127.0.0.1:9/v1", openaiVoice: "nova" });
    expect(stored["zorvi-speech-endpoint-key"]).toBe("sk-test-123");
    expect(Object.entries(stored).filter(([k, v]) => k.startsWith("zorvi.") && v?.includes("sk-test"))).toEqual([]);
  });
});

/** Every visible text is readable once fades have ended. */
async function readable(page: Page, view: string) {
  await page.evaluate(() =>
    Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => undefined))),
  );
  expect(await lowContrastTexts(page, 4.5, 11), view).toEqual([]);
}

describe("screenshots, readable in both themes", () => {
  for (const theme of ["dark", "light"] as const) {
    for (const [size, width, height] of [["wide", 1600, 1000], ["narrow", 720, 900]] as const) {
      it(`${theme}, ${size}`, async () => {
        // one imported theme of each mode, to show how they sit among the built-in ones
        const custom = (["dark", "light"] as const).map((mode) => {
          const base = BUILTIN_THEMES.find((x) => x.mode === mode)!;
          return { ...base, id: `custom-ink-${mode}`, name: mode === "dark" ? "Ink" : "Paper", tokens: { ...base.tokens, accent: "#d9822b" } };
        });
        const page = await openSession({ colorScheme: theme, width, height, storage: { "zorvi.theme.custom": JSON.stringify(custom) } });
        const dialog = await openSettings(page, "General");
        await settled(page);
        await dialog.locator(".settings-panel").evaluate((el) => el.scrollTo(0, el.scrollHeight));
        await page.screenshot({ path: `${OUT}/settings-prefs-${theme}-${size}.png` });
        await readable(page, "general");
        for (const s of ["Terminal", "Speech", "Theme"]) {
          await dialog.getByRole("tab", { name: s }).click();
          if (s !== "Speech") await dialog.locator(".settings-panel").evaluate((el) => el.scrollTo(0, el.scrollHeight));
          await page.screenshot({ path: `${OUT}/settings-${s.toLowerCase()}-more-${theme}-${size}.png` });
          await readable(page, s);
        }
        await page.keyboard.press("Escape");
        const sheet = await openSheet(page);
        await settled(page);
        for (const [tab, ready] of [["Integrations", '[data-target="codex"]'], ["Options", "text=Always discover sessions"], ["Update", "text=v0.6.0 is available"], ["Doctor", '[data-feature="diff"]'], ["What’s New", '[data-version="0.6.0"]']] as const) {
          await sheet.getByRole("tab", { name: tab }).click();
          await sheet.locator(ready).first().waitFor();
          await page.screenshot({ path: `${OUT}/daemon-${tab.toLowerCase().replace(/[^a-z]/g, "")}-${theme}-${size}.png` });
          await readable(page, tab);
        }
      });
    }
  }
});
