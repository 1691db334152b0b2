// The shell's onboarding page (shown when its boot fails) in Chromium. The page
// is the one the build packs into the shell, served from loopback; a stand-in
// for the shell's page-side API records commands and delivers events.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { createServer, type Server } from "node:http";
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import type { AddressInfo } from "node:net";
import { resolve } from "node:path";
import { nextFrames, settled } from "./harness";

const repo = resolve(import.meta.dirname, "../..");
const SOURCE = resolve(repo, "shell/app-context/onboarding/index.html");
const GENERATED = resolve(repo, "build/shell/generated/onboarding/index.html");
const OUT = resolve(repo, "build/screenshots");

// The built page (fonts inlined) unless it is missing or older than its source.
const built = existsSync(GENERATED) && statSync(GENERATED).mtimeMs >= statSync(SOURCE).mtimeMs;
if (!built) console.warn(`onboarding e2e: ${GENERATED} missing or stale; testing the source page without fonts`);
const HTML = readFileSync(built ? GENERATED : SOURCE);
const fontsInlined = HTML.includes("@font-face");

const NO_DIAGNOSTIC = "No diagnostic was provided.";

let server: Server;
let ORIGIN = "";
let browser: Browser;

beforeAll(async () => {
  server = createServer((req, res) => {
    if (req.url === "/index.html") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(HTML);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  ORIGIN = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  browser = await chromium.launch({
    executablePath: process.env.ZORVI_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
});

afterAll(async () => {
  await browser?.close();
  await new Promise((r) => server?.close(r));
});

const contexts: BrowserContext[] = [];
afterEach(async () => {
  await Promise.all(contexts.splice(0).map((c) => c.close()));
});

// Runs in the page before its own script: the shell's page-side API, with
// every invocation held until the test answers it.
interface FakeApi {
  calls: { cmd: string; args: unknown }[];
  answers: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[];
  listeners: Record<string, ((e: unknown) => void)[]>;
}
type TestWindow = Window & { __test: FakeApi; __ZORVI__?: unknown; __pwned?: unknown };

function installFakeApi() {
  const w = window as unknown as TestWindow;
  const test: FakeApi = { calls: [] as { cmd: string; args: unknown }[], answers: [] as { resolve: (v: unknown) => void; reject: (e: unknown) => void }[], listeners: {} as Record<string, ((e: unknown) => void)[]> };
  w.__test = test;
  w.__ZORVI__ = {
    core: {
      invoke(cmd: string, args: unknown) {
        test.calls.push({ cmd, args });
        return new Promise((resolve, reject) => test.answers.push({ resolve, reject }));
      },
    },
    event: {
      listen(name: string, handler: (e: unknown) => void) {
        (test.listeners[name] ??= []).push(handler);
        return Promise.resolve(() => {});
      },
    },
  };
}

interface Opened {
  page: Page;
  requests: string[];
}

async function openPage(opts: { api?: boolean; colorScheme?: "dark" | "light"; width?: number; height?: number } = {}): Promise<Opened> {
  const context = await browser.newContext({
    viewport: { width: opts.width ?? 1280, height: opts.height ?? 800 },
    colorScheme: opts.colorScheme ?? "dark",
    locale: "en-US",
    deviceScaleFactor: 1,
  });
  contexts.push(context);
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: ORIGIN });
  const requests: string[] = [];
  context.on("request", (r) => requests.push(r.url()));
  // Nothing may leave the machine, whatever the page asks for.
  await context.route(/.*/, (route) => (route.request().url().startsWith(ORIGIN + "/") ? route.continue() : route.abort()));
  if (opts.api !== false) await context.addInitScript(installFakeApi);
  const page = await context.newPage();
  await page.goto(ORIGIN + "/index.html");
  return { page, requests };
}

const emit = (page: Page, payload: unknown) =>
  page.evaluate((p) => {
    for (const h of (window as unknown as TestWindow).__test.listeners["boot-diagnostic"] ?? []) h({ event: "boot-diagnostic", id: 1, payload: p });
  }, payload);
const calls = (page: Page) => page.evaluate(() => (window as unknown as TestWindow).__test.calls);
const answer = (page: Page, i: number, outcome: { resolve: unknown } | { reject: unknown }) =>
  page.evaluate(
    ([i, o]) => {
      const a = (window as unknown as TestWindow).__test.answers[i]!;
      if ("resolve" in o) a.resolve(o.resolve);
      else a.reject(o.reject === "Error" ? new Error("bridge exited before its startup line") : o.reject);
    },
    [i, outcome] as const,
  );
const text = (page: Page, sel: string) => page.locator(sel).evaluate((e) => e.textContent);

describe("diagnostic", () => {
  it.each([
    ["an empty payload", "", NO_DIAGNOSTIC],
    ["a missing payload", null, NO_DIAGNOSTIC],
    ["quotes and backslashes", 'could not start "C:\\bridge" \\n', 'could not start "C:\\bridge" \\n'],
    ["HTML, as text", '<img src=x onerror="window.__pwned=1"><b>bold</b>', '<img src=x onerror="window.__pwned=1"><b>bold</b>'],
  ])("%s", async (_name, payload, shown) => {
    const { page, requests } = await openPage();
    expect(await text(page, "#diagnostic")).toBe(NO_DIAGNOSTIC);
    await emit(page, "first text");
    await emit(page, payload);
    expect(await text(page, "#diagnostic")).toBe(shown);
    expect(await page.locator("#diagnostic *").count()).toBe(0);
    // an image the payload let in would have asked for its file before this request of the page's
    await page.evaluate(() => fetch("/after-the-payload").catch(() => undefined));
    await expect.poll(() => requests.some((u) => u.endsWith("/after-the-payload"))).toBe(true);
    expect(requests.filter((u) => u.endsWith("/x"))).toEqual([]);
    expect(await page.evaluate(() => (window as unknown as TestWindow).__pwned)).toBeUndefined();
  });

  it.each([
    ["a wide window", 1280, 800],
    ["the narrowest window", 600, 400],
    ["a phone-narrow view", 360, 640],
  ])("a long unbroken diagnostic wraps inside the box and scrolls past 120 px in %s", async (_name, width, height) => {
    const { page } = await openPage({ width, height });
    // No break opportunity at all (no spaces, hyphens or slashes).
    const long = "bridgetoken" + "9f8e7d6c5b4a3210".repeat(40);
    await emit(page, long);
    const box = await page.locator("#diagnostic").evaluate((e) => ({
      scrollWidth: e.scrollWidth,
      clientWidth: e.clientWidth,
      height: e.getBoundingClientRect().height,
      scrollHeight: e.scrollHeight,
      scrolled: ((e.scrollTop = 1e6), e.scrollTop),
      pageOverflow: document.documentElement.scrollWidth - window.innerWidth,
      card: document.querySelector(".card")!.getBoundingClientRect().width,
    }));
    expect(box.scrollWidth).toBeLessThanOrEqual(box.clientWidth);
    expect(box.pageOverflow).toBeLessThanOrEqual(0);
    expect(box.height).toBeLessThanOrEqual(120);
    expect(box.scrollHeight).toBeGreaterThan(120);
    expect(box.scrolled).toBeGreaterThan(0);
    expect(box.card).toBe(Math.min(420, width - 48));
  });
});

describe("retry", () => {
  it("a double click invokes retry_boot once; a success leaves the button waiting; events still replace the text", async () => {
    const { page } = await openPage();
    await page.locator("#retry").dblclick();
    expect(await calls(page)).toEqual([{ cmd: "retry_boot", args: undefined }]);
    expect(await page.locator("#retry").isDisabled()).toBe(true);
    expect(await text(page, "#retry")).toBe("Retrying…");
    await emit(page, "second failure");
    expect(await text(page, "#diagnostic")).toBe("second failure");
    expect(await page.locator("#retry").isDisabled()).toBe(true);
    await answer(page, 0, { resolve: null });
    // what the click does after the answer runs as microtasks of the answering task, long done a frame later
    await nextFrames(page);
    expect(await page.locator("#retry").isDisabled()).toBe(true);
    expect(await text(page, "#retry")).toBe("Retrying…");
    expect(await text(page, "#hint")).toBe("");
  });

  it.each([
    ["an Error", "Error", "bridge exited before its startup line"],
    ["a plain text", "retry_boot not allowed from this page", "retry_boot not allowed from this page"],
  ])("a retry rejected with %s shows its text and enables Retry again", async (_name, reason, hint) => {
    const { page } = await openPage();
    await emit(page, "could not start bridge");
    await page.locator("#retry").click();
    await answer(page, 0, { reject: reason });
    await expect.poll(() => text(page, "#hint")).toBe(hint);
    expect(await page.locator("#retry").isEnabled()).toBe(true);
    expect(await text(page, "#retry")).toBe("Retry");
    expect(await text(page, "#diagnostic")).toBe("could not start bridge");
    // A second try goes out again.
    await page.locator("#retry").click();
    expect((await calls(page)).length).toBe(2);
  });

  it("without the page-side API the page still shows, and Retry reports the error", async () => {
    const { page } = await openPage({ api: false });
    expect(await text(page, "#diagnostic")).toBe(NO_DIAGNOSTIC);
    await page.locator("#retry").click();
    await expect.poll(() => text(page, "#hint")).toMatch(/core|undefined/);
    expect(await page.locator("#retry").isEnabled()).toBe(true);
    expect(await text(page, "#retry")).toBe("Retry");
  });
});

describe("copy", () => {
  it("after a failed retry, a successful copy puts the diagnostic on the clipboard and replaces the hint", async () => {
    const { page } = await openPage();
    const diagnostic = 'could not start /opt/zorvi/bridge: "permission denied"';
    await emit(page, diagnostic);
    await page.locator("#retry").click();
    await answer(page, 0, { reject: "Error" });
    await expect.poll(() => text(page, "#hint")).toBe("bridge exited before its startup line");
    await page.locator("#copy").click();
    await expect.poll(() => text(page, "#hint")).toBe("Diagnostics copied.");
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(diagnostic);
  });

  it.each([
    ["refuses the write", () => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));
    }],
    ["is absent", () => {
      Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined });
    }],
  ])("when the clipboard %s, the diagnostic is selected instead", async (_name, breakClipboard) => {
    const { page } = await openPage();
    const diagnostic = "bridge: listen tcp 127.0.0.1:0: socket: too many open files";
    await emit(page, diagnostic);
    await page.evaluate(breakClipboard);
    // Some other selection first: the fallback replaces it.
    await page.evaluate(() => {
      const r = document.createRange();
      r.selectNodeContents(document.querySelector("h1")!);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(r);
    });
    await page.locator("#copy").click();
    await expect.poll(() => text(page, "#hint")).toBe("Diagnostics selected — press Ctrl+C to copy.");
    expect(await page.evaluate(() => getSelection()!.toString())).toBe(diagnostic);
  });
});

describe("self-contained", () => {
  it("makes no request beyond the page itself and data: URLs", async () => {
    const { page, requests } = await openPage();
    await emit(page, '<img src="https://example.com/x.png"><link rel=stylesheet href="https://fonts.example/css">');
    await page.locator("#copy").click();
    await page.locator("#retry").click();
    await page.evaluate(() => document.fonts.ready);
    await page.waitForLoadState("networkidle");
    expect(requests).toContain(ORIGIN + "/index.html");
    const foreign = requests.filter((u) => u !== ORIGIN + "/index.html" && u !== ORIGIN + "/favicon.ico" && !u.startsWith("data:"));
    expect(foreign).toEqual([]);
  });

  it.skipIf(!fontsInlined)("uses the bundled fonts", async () => {
    const { page } = await openPage();
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return {
        text: document.fonts.check('16px "Space Grotesk"'),
        mono: document.fonts.check('12px "JetBrains Mono"'),
        loaded: [...document.fonts].filter((f) => f.status === "loaded").map((f) => `${f.family.replace(/"/g, "")} ${f.weight}`),
      };
    });
    expect(fonts.text).toBe(true);
    expect(fonts.mono).toBe(true);
    // check() is also true for a family no rule names: the faces must really be there.
    expect(fonts.loaded).toEqual(expect.arrayContaining(["Space Grotesk 400", "Space Grotesk 600", "JetBrains Mono 400"]));
  });
});

describe("screenshots", () => {
  it.each(["dark", "light"] as const)("%s scheme", async (scheme) => {
    mkdirSync(OUT, { recursive: true });
    const { page } = await openPage({ colorScheme: scheme });
    await emit(page, "could not start /usr/lib/zorvi-desktop/zorvi-desktop-bridge: No such file or directory (os error 2)");
    await page.locator("#retry").click();
    await answer(page, 0, { reject: "Error" });
    await expect.poll(() => text(page, "#hint")).toBe("bridge exited before its startup line");
    await page.evaluate(() => document.fonts.ready);
    // Off the buttons, and past their hover transition.
    await page.mouse.move(0, 0);
    await settled(page);
    await page.screenshot({ path: `${OUT}/onboarding-${scheme}.png` });
  });
});
