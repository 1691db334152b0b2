// Desktop integration views in Chromium with a faked shell: shortcuts from
// the keyboard and the recorder, font size keys, window glass, imported
// fonts, files from the shell's clipboard, the update card and release notes.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { BASE, noteChanges, openBrowser, resetStandIn, seedStorage, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });
const FONT = resolve(import.meta.dirname, "../node_modules/katex/dist/fonts/KaTeX_Main-Regular.ttf");

interface ShellOptions {
  bridge?: boolean;
  version?: string;
  restartError?: string;
  clipboard?: { name: string; mimeType: string; bytes: number[] }[];
}

/** The shell's globals, with a font store, a clipboard and a failing restart. */
async function fakeShell(b: Browser, opts: ShellOptions = {}): Promise<void> {
  await b.context.addInitScript((o: ShellOptions) => {
    const w = window as unknown as Record<string, unknown>;
    const calls: { command: string; args: unknown }[] = [];
    // kept across reloads, as the shell's own store is
    const fonts = new Map<string, string>(JSON.parse(sessionStorage.getItem("e2e.fonts") ?? "[]"));
    w.__shellCalls = calls;
    w.__ZORVI_DESKTOP__ = { version: o.version ?? "0.4.23", os: "linux", arch: "x86_64", glass: true };
    if (o.bridge === false) return;
    const answers: Record<string, (a: Record<string, unknown>) => unknown> = {
      imported_fonts: (a) => {
        if (a.id === null) return [...fonts.values()];
        if (a.value === null) fonts.delete(a.id as string);
        else fonts.set(a.id as string, a.value as string);
        sessionStorage.setItem("e2e.fonts", JSON.stringify([...fonts]));
        return [];
      },
      clipboard_files: () => ({ changeCount: 7, files: (o.clipboard ?? []).map((f) => ({ name: f.name, mimeType: f.mimeType })) }),
      clipboard_file: (a) => new Uint8Array(o.clipboard![a.index as number].bytes).buffer,
      restart_to_update: () => {
        throw o.restartError ?? "no staged update";
      },
    };
    w.__ZORVI__ = {
      core: {
        invoke: (command: string, args: Record<string, unknown>) => {
          calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
          try {
            return Promise.resolve(answers[command]?.(args) ?? null);
          } catch (e) {
            return Promise.reject(e);
          }
        },
      },
    };
  }, opts);
}

type Call = { command: string; args: Record<string, unknown> };
const calls = (p: Page) => p.evaluate(() => (window as unknown as { __shellCalls: Call[] }).__shellCalls) as Promise<Call[]>;
const stored = (p: Page, key: string) => p.evaluate((k) => localStorage.getItem(k), key);

async function feed(b: Browser, manifest: unknown): Promise<void> {
  await b.context.route(BASE + "/desktop/update/manifest", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(manifest) }));
}

async function openSession(b: Browser, storage: Record<string, string> = {}, path = "/session/main?view=term&node=api%3A2"): Promise<void> {
  await seedStorage(b.page, storage);
  await b.page.goto(BASE + path);
  await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
}

async function openSettings(b: Browser, section: string): Promise<void> {
  await b.page.getByTestId("open-settings").click();
  await b.page.getByRole("tab", { name: section, exact: true }).click();
}

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
});
afterEach(async () => {
  await b?.close();
});

describe("shortcuts", () => {
  it("run page actions, leave control characters to the terminal, and follow what the recorder sets", async () => {
    b = await openBrowser();
    await fakeShell(b);
    // an agent's node: it has both a terminal and a chat
    await openSession(b, {}, "/session/main?view=term&node=zorvi%3A1");
    const sidebar = () => b.page.locator(".session").getAttribute("data-sidebar");
    const view = () => b.page.evaluate(() => new URL(location.href).searchParams.get("view"));

    // outside the terminal Ctrl+Alt+B toggles the sidebar, and Ctrl+Alt+B also works from inside it
    await b.page.locator(".center-wrap").click({ position: { x: 5, y: 5 } }).catch(() => undefined);
    await b.page.keyboard.press("Control+Alt+KeyB");
    await expect.poll(sidebar).toBe("hidden");
    await b.page.getByTestId("terminal").click();
    await b.page.keyboard.press("Control+Alt+KeyB");
    await expect.poll(sidebar).toBe("shown");
    // Ctrl+E is the shell's end-of-line in a terminal: the sidebar mode stays
    const mode = await stored(b.page, "zorvi.sidebar.view");
    await b.page.getByTestId("terminal").click();
    await b.page.keyboard.press("Control+KeyE");
    // the view switch is taken from the terminal; once it shows, Ctrl+E was handled before it
    await b.page.keyboard.press("Control+KeyJ");
    await expect.poll(view).toBe("chat");
    expect(await stored(b.page, "zorvi.sidebar.view")).toBe(mode);
    await b.page.keyboard.press("Control+KeyJ");
    await expect.poll(view).toBe("term");

    // font size keys, even from the terminal, within 8..24
    const size = async () => (JSON.parse((await stored(b.page, "zorvi.terminal.prefs")) ?? "{}") as { fontSize?: number }).fontSize;
    await b.page.getByTestId("terminal").click();
    await b.page.keyboard.press("Control+Equal");
    await expect.poll(size).toBe(14);
    await b.page.keyboard.press("Control+Minus");
    await b.page.keyboard.press("Control+Minus");
    await expect.poll(size).toBe(12);
    await b.page.keyboard.press("Control+Digit0");
    await expect.poll(size).toBe(13);
    // the menu's font items do the same
    await b.page.evaluate(() => window.dispatchEvent(new CustomEvent("zorvi:menu-action", { detail: "fontSmaller" })));
    await expect.poll(size).toBe(12);
    await b.page.evaluate(() => window.dispatchEvent(new CustomEvent("zorvi:menu-action", { detail: "fontReset" })));
    await expect.poll(size).toBe(13);

    // Ctrl+, opens the settings; the recorder refuses and then takes a chord
    await b.page.keyboard.press("Control+Comma");
    await b.page.getByTestId("settings").waitFor();
    await b.page.getByRole("tab", { name: "Shortcuts", exact: true }).click();
    const row = b.page.locator('.shortcut-row[data-action="toggleSidebar"]');
    await row.locator(".shortcut-keys").click();
    for (const [keys, note] of [
      ["Control+KeyK", "Already used by Jump to…."],
      ["Control+KeyC", "Already used by the browser or the terminal."],
      ["Control+Digit3", "Already used by the host tabs."],
      ["KeyG", "A shortcut needs Ctrl."],
    ] as const) {
      await b.page.keyboard.press(keys);
      await expect.poll(() => row.locator(".shortcut-note").textContent()).toBe(note);
    }
    for (const theme of ["dark", "light"] as const) {
      await b.page.emulateMedia({ colorScheme: theme });
      await b.page.getByTestId("settings").screenshot({ path: `${OUT}/desktop-shortcuts-${theme}.png` });
    }
    await b.page.keyboard.press("Control+KeyG");
    await expect.poll(() => row.locator("kbd").textContent()).toBe("Ctrl+G");
    expect(JSON.parse((await stored(b.page, "zorvi.shortcuts"))!)).toEqual({ toggleSidebar: { mod: true, alt: false, shift: false, key: "g" } });
    // the menu bar follows the new chord, in the Control+Shift form that works from a focused terminal on Linux
    await expect
      .poll(async () => {
        const spec = (await calls(b.page)).filter((c) => c.command === "set_app_menu").at(-1)?.args.spec as { sections: { items: ({ id: string; accelerator?: string } | null)[] }[] };
        return spec?.sections[0].items.find((i) => i?.id === "toggleSidebar")?.accelerator;
      })
      .toBe("CmdOrCtrl+Shift+g");
    // Escape while recording cancels the recording, not the dialog
    await row.locator(".shortcut-keys").click();
    await b.page.keyboard.press("Escape");
    await expect.poll(() => row.locator("kbd").textContent()).toBe("Ctrl+G");
    await b.page.keyboard.press("Escape");
    await expect.poll(() => b.page.getByTestId("settings").count()).toBe(0);

    // the focus went back to the terminal, which keeps Ctrl+G (BEL); from outside it runs
    expect(await sidebar()).toBe("shown");
    const sidebarChanges = await noteChanges(b.page, ".session", "data-sidebar");
    await b.page.keyboard.press("Control+KeyG");
    await b.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await b.page.keyboard.press("Control+KeyG");
    await expect.poll(sidebar).toBe("hidden");
    expect(await sidebarChanges()).toEqual(["hidden"]);
    await b.page.keyboard.press("Control+Alt+KeyB");

    // recording the default again removes the override; the key goes with the last one
    await openSettings(b, "Shortcuts");
    // the old chord was handled before the settings opened, and moved nothing
    expect(await sidebarChanges()).toEqual(["hidden"]);
    await row.locator(".shortcut-keys").click();
    await b.page.keyboard.press("Control+Alt+KeyB");
    await expect.poll(() => stored(b.page, "zorvi.shortcuts")).toBeNull();
    const persisted = (await calls(b.page)).filter((c) => c.command === "persist_setting" && c.args.key === "zorvi.shortcuts").map((c) => c.args.value);
    expect(persisted.at(-1)).toBeNull();
  });
});

describe("general settings in the shell", () => {
  it("offer window glass and imported fonts with their checks", async () => {
    b = await openBrowser();
    await fakeShell(b);
    await openSession(b);
    await openSettings(b, "General");
    await b.page.locator("#set-glass").check();
    await b.page.locator("#set-glass-amount").fill("37");
    await expect.poll(() => stored(b.page, "zorvi.glassTransparency")).toBe("37");
    expect(await stored(b.page, "zorvi.windowGlass")).toBe("on");
    expect(await b.page.evaluate(() => [document.documentElement.classList.contains("zorvi-glass"), document.documentElement.style.getPropertyValue("--glass-transparency")])).toEqual([true, "37%"]);

    const input = b.page.getByTestId("font-file");
    await input.setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("x") });
    await expect.poll(() => b.page.getByTestId("imported-fonts").locator('[role="alert"]').textContent()).toContain("Choose an OTF or TTF font file.");
    await input.setInputFiles({ name: "Broken.ttf", mimeType: "font/ttf", buffer: Buffer.from("not a font at all") });
    await expect.poll(() => b.page.getByTestId("imported-fonts").locator('[role="alert"]').textContent()).toContain("This file could not be read as an OTF or TTF font.");
    await input.setInputFiles({ name: "KaTeX Main.ttf", mimeType: "font/ttf", buffer: readFileSync(FONT) });
    await expect.poll(() => b.page.locator(".imported-font-list li").allTextContents()).toEqual(["KaTeX Main"]);
    // the import button is disabled while an import runs: its return marks the end of this one
    const importing = await noteChanges(b.page, '[data-testid="imported-fonts"] .imported-fonts-head button', "disabled");
    await input.setInputFiles({ name: "Again.TTF", mimeType: "font/ttf", buffer: readFileSync(FONT) });
    await expect.poll(importing).toEqual(["", null]);
    const stores = (await calls(b.page)).filter((c) => c.command === "imported_fonts" && c.args.value !== null && c.args.id !== null);
    expect(stores).toHaveLength(1);
    expect(stores[0].args.id).toMatch(/^imported-[0-9a-f]{64}$/);
    const id = stores[0].args.id as string;

    await b.page.getByTestId("settings").screenshot({ path: `${OUT}/desktop-general-dark.png` });
    // offered in both font lists; choosing it applies it to the page
    await b.page.locator("#set-ui-font").selectOption(id);
    await expect.poll(() => b.page.evaluate(() => document.documentElement.style.getPropertyValue("--font-sans"))).toContain(id);
    expect(await b.page.locator(`#set-term-font option[value="${id}"]`).count()).toBe(1);

    // a reload loads it again from the shell's store
    await b.page.reload();
    await b.page.locator('[data-testid="terminal-slot"]').waitFor();
    await expect.poll(() => b.page.evaluate((f) => document.fonts.check(`12px "${f}"`), id)).toBe(true);
    await openSettings(b, "General");
    await b.page.getByRole("button", { name: "Remove KaTeX Main" }).click();
    await expect.poll(() => b.page.locator(".imported-font-list li").count()).toBe(0);
    expect(JSON.parse((await stored(b.page, "zorvi.terminal.prefs"))!).uiFont).toBe("");
  });

  it("offer no glass when the shell cannot draw it, and none in a plain browser", async () => {
    b = await openBrowser();
    await openSession(b);
    await openSettings(b, "General");
    await b.page.locator("#set-ui-font").waitFor();
    expect(await b.page.getByTestId("glass-setting").count()).toBe(0);
  });
});

describe("files from the shell's clipboard", () => {
  const clipboard = [
    { name: "report (final).pdf", mimeType: "application/pdf", bytes: [37, 80, 68, 70, 0, 255] },
    { name: "shot.png", mimeType: "image/png", bytes: [137, 80, 78, 71] },
  ];
  const paste = (p: Page, selector: string) =>
    p.locator(selector).evaluate((el) => {
      const dt = new DataTransfer();
      dt.setData("text/plain", "typed text");
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    });

  it("a paste in the terminal uploads them with their bytes and types their paths", async () => {
    b = await openBrowser();
    await fakeShell(b, { clipboard });
    await openSession(b);
    await paste(b.page, ".xterm-helper-textarea");
    const uploads = async () => ((await web({})) as { uploads: Array<{ name: string; size: number; data_b64?: string }> }).uploads;
    await expect.poll(async () => (await uploads()).map((u) => [u.name, u.size]).sort()).toEqual([["report (final).pdf", 6], ["shot.png", 4]]);
    const listing = (await calls(b.page)).filter((c) => c.command.startsWith("clipboard_"));
    expect(listing).toEqual([
      { command: "clipboard_files", args: {} },
      { command: "clipboard_file", args: { changeCount: 7, index: 0 } },
      { command: "clipboard_file", args: { changeCount: 7, index: 1 } },
    ]);
  });

  it("a paste in the composer keeps images for the message and writes the path of other files", async () => {
    b = await openBrowser();
    await fakeShell(b, { clipboard });
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A1");
    await b.page.getByTestId("composer").waitFor();
    await paste(b.page, '[data-testid="composer"]');
    await expect.poll(() => b.page.getByTestId("pasted-images").textContent()).toContain("shot.png");
    await expect.poll(() => b.page.getByTestId("composer").inputValue()).toContain("@/tmp/zorvi-uploads/report\\ \\(final\\).pdf ");
  });
});

describe("desktop updates", () => {
  const manifest = {
    latest: "0.4.25",
    releases: [
      { version: "0.4.25", notes: "Faster terminals.\nFewer surprises.", date: "2026-12-01", localized: { de: "Schnellere Terminals." } },
      { version: "0.4.24", notes: "Window glass." },
      { version: "0.4.22", notes: "Old news." },
    ],
  };

  it("offer a restart that reports the shell's failure, in both themes", async () => {
    b = await openBrowser();
    await fakeShell(b, { restartError: "no staged update" });
    await feed(b, manifest);
    await openSession(b, { "zorvi.desktop.seenVersion": "0.4.23" });
    await openSettings(b, "What's New");
    const card = b.page.getByTestId("update-card");
    await expect.poll(() => card.textContent()).toContain("Zorvi Desktop 0.4.25 is available");
    expect(await b.page.locator(".release h4").allTextContents()).toEqual(["0.4.252026-12-01", "0.4.24", "0.4.22"]);
    for (const theme of ["dark", "light"] as const) {
      await b.page.emulateMedia({ colorScheme: theme });
      await b.page.getByTestId("settings").screenshot({ path: `${OUT}/desktop-update-${theme}.png` });
    }
    await card.getByRole("button", { name: "Restart to update" }).click();
    await expect.poll(() => card.locator('[role="alert"]').textContent()).toBe("The automatic update failed: no staged update");
  });

  it("without the command bridge the restart says so", async () => {
    b = await openBrowser();
    await fakeShell(b, { bridge: false });
    await feed(b, manifest);
    await openSession(b, { "zorvi.desktop.seenVersion": "0.4.23" });
    await openSettings(b, "What's New");
    await b.page.getByRole("button", { name: "Restart to update" }).click();
    await expect.poll(() => b.page.getByTestId("update-card").locator('[role="alert"]').textContent()).toBe("The automatic update failed: Not running in Zorvi Desktop");
  });

  it("after an update show the unseen releases once", async () => {
    b = await openBrowser();
    await fakeShell(b, { version: "0.4.25" });
    await feed(b, manifest);
    await openSession(b, { "zorvi.desktop.seenVersion": "0.4.23" });
    const dialog = b.page.getByTestId("desktop-updated");
    await expect.poll(() => b.page.locator(".dialog").getAttribute("aria-label")).toBe("Zorvi Desktop was updated to 0.4.25");
    expect(await dialog.locator(".release h4").allTextContents()).toEqual(["0.4.252026-12-01", "0.4.24"]);
    await b.page.keyboard.press("Escape");
    await expect.poll(() => stored(b.page, "zorvi.desktop.seenVersion")).toBe("0.4.25");
    await b.page.reload();
    await b.page.locator('[data-testid="terminal-slot"]').waitFor();
    // the release notes in the settings come from the same answer, handed out after the check's
    await openSettings(b, "What's New");
    await b.page.getByTestId("settings").locator(".release").first().waitFor();
    expect(await dialog.count()).toBe(0);
  });
});
