// Previews and the right panel's Web tab against the stand-in, in Chromium:
// comments on a previewed page, the frames' messages the page refuses, dev
// servers, simulators and forwards.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { resolve } from "node:path";
import type { Frame, Page } from "playwright-core";
import { BASE, noteChanges, openBrowser, requestLog, resetStandIn, seedStorage, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });
const CHAT = BASE + "/session/main?view=chat&node=zorvi%3A1";
const PORT = Number(new URL(BASE).port);

let b: Browser | null = null;
beforeEach(async () => {
  await resetStandIn();
});
afterEach(async () => {
  await b?.close();
  b = null;
});

async function open(opts: { colorScheme?: "dark" | "light"; width?: number; height?: number; seed?: Record<string, string> } = {}) {
  b = await openBrowser({ width: 1600, height: 1000, ...opts });
  await seedStorage(b.page, opts.seed ?? {});
  await b.page.goto(CHAT);
  await b.page.getByTestId("chat").waitFor();
  return b.page;
}

/** What the right panel, the palette or a link does to show a preview. */
async function ask(page: Page, detail: Record<string, unknown>) {
  await page.evaluate((d) => window.dispatchEvent(new CustomEvent("zorvi:preview-request", { detail: d })), detail);
}

async function previewFrame(page: Page, url: RegExp): Promise<Frame> {
  await expect.poll(() => page.frames().some((f) => url.test(f.url())), { timeout: 10_000 }).toBe(true);
  const f = page.frames().find((x) => url.test(x.url()))!;
  await f.waitForLoadState("load");
  return f;
}

const pickButton = (page: Page) => page.getByRole("button", { name: "Comment on an element" });

async function openTestPage(page: Page): Promise<Frame> {
  await ask(page, { kind: "web", host: "", target: "/test/preview-page", title: "Checkout" });
  const frame = await previewFrame(page, /\/test\/preview-page$/);
  // a plain browser has no shell to put the script in: the page did it
  await expect.poll(() => frame.evaluate(() => (window as unknown as Record<string, unknown>).__zorviPreviewComments === true)).toBe(true);
  await expect.poll(() => pickButton(page).isEnabled()).toBe(true);
  return frame;
}

const center = (box: { x: number; y: number; width: number; height: number }) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const inside = (p: { x: number; y: number }, box: { x: number; y: number; width: number; height: number }) =>
  p.x >= box.x - 1 && p.x <= box.x + box.width + 1 && p.y >= box.y - 1 && p.y <= box.y + box.height + 1;

describe("web preview comments", () => {
  it("a picked element takes a comment whose numbered marker sits on it and which waits in the composer", async () => {
    const page = await open();
    const frame = await openTestPage(page);
    await pickButton(page).click();
    const buy = frame.getByTestId("buy");
    const buyBox = (await buy.boundingBox())!;
    await page.mouse.click(buyBox.x + buyBox.width * 0.25, buyBox.y + buyBox.height * 0.75);

    const draft = page.getByRole("form", { name: /^Comment on / });
    await draft.waitFor();
    expect(await draft.innerText()).toContain("button “Buy now”");
    await draft.getByRole("textbox").fill("Make this green");
    await page.keyboard.press("Control+Enter");
    await draft.waitFor({ state: "detached" });

    const marker = page.getByTestId("preview-marker");
    await expect.poll(() => marker.count()).toBe(1);
    expect(await marker.innerText()).toBe("1");
    const at = center((await marker.boundingBox())!);
    // where it was picked, not just somewhere on the element
    expect(Math.abs(at.x - (buyBox.x + buyBox.width * 0.25))).toBeLessThan(3);
    expect(Math.abs(at.y - (buyBox.y + buyBox.height * 0.75))).toBeLessThan(3);

    // a second one, saved with the button: numbered after the first
    const title = frame.locator("#title");
    await title.click();
    await draft.waitFor();
    expect(await draft.innerText()).toContain("h1 “Checkout”");
    await page.getByRole("button", { name: "Add comment" }).click();
    await expect.poll(() => marker.count()).toBe(2);
    expect(inside(center((await marker.nth(1).boundingBox())!), (await title.boundingBox())!)).toBe(true);
    expect(await marker.nth(1).innerText()).toBe("2");

    const quotes = page.getByTestId("quotes");
    expect(await quotes.innerText()).toContain('DOM selector: [data-testid="buy"]');
    expect(await quotes.innerText()).toContain(`Web preview: ${BASE}/test/preview-page`);
    await page.screenshot({ path: `${OUT}/preview-comments.png` });

    // the markers follow the element when the page scrolls
    await frame.evaluate(() => window.scrollBy(0, 40));
    await expect.poll(async () => inside(center((await marker.first().boundingBox())!), (await buy.boundingBox())!)).toBe(true);

    // a comment removed from the composer beside the preview loses its marker
    await page.getByRole("button", { name: "Show beside the session" }).click();
    await quotes.getByRole("button", { name: "Remove quote" }).first().click();
    await expect.poll(() => marker.count()).toBe(1);
    expect(await marker.innerText()).toBe("1");
  });

  it("ignores a pick from another frame or without the marker, and Escape ends picking, then closes", async () => {
    const page = await open();
    const frame = await openTestPage(page);
    await pickButton(page).click();
    const pick = { type: "pick", pageUrl: "x", selector: "h1", x: 10, y: 10, offsetX: 0.5, offsetY: 0.5, element: "", source: null, component: null };

    // every comment form that opens from here on, to show that only the last message opened one
    const forms = await noteChanges(page, 'form[aria-label^="Comment on"]', "aria-label");
    // a frame of the same origin that is not the preview; its message is posted before it has loaded
    await page.evaluate(
      (msg) =>
        new Promise((loaded) => {
          const other = document.createElement("iframe");
          other.srcdoc = `<script>parent.postMessage(${JSON.stringify({ ...msg, element: "from another frame", zorviPreviewComment: 1 })}, "*")</script>`;
          other.addEventListener("load", loaded, { once: true });
          document.body.append(other);
        }),
      pick,
    );
    // the previewed frame itself, without the marker or with a look-alike
    for (const marker of [undefined, "1", true, 2])
      await frame.evaluate(([msg, m]) => parent.postMessage(m === undefined ? msg : { ...msg, zorviPreviewComment: m }, "*"), [{ ...pick, element: `marker ${String(marker)}` }, marker] as const);
    // the top page posting to itself
    await page.evaluate((msg) => window.postMessage({ ...msg, zorviPreviewComment: 1, element: "from the page" }, "*"), pick);

    // the same message from the previewed frame does count; messages to the page arrive in the order
    // they were posted, so once it is taken the ones above have been turned down
    await frame.evaluate((msg) => parent.postMessage({ ...msg, zorviPreviewComment: 1, element: "the real one" }, "*"), pick);
    await page.getByRole("form", { name: "Comment on the real one" }).waitFor();
    expect(await forms()).toEqual(["Comment on the real one"]);

    await page.keyboard.press("Escape");
    await page.getByRole("form", { name: /Comment on/ }).waitFor({ state: "detached" });
    expect(await pickButton(page).getAttribute("aria-pressed")).toBe("true");
    await pickButton(page).focus();
    await page.keyboard.press("Escape");
    expect(await pickButton(page).getAttribute("aria-pressed")).toBe("false");
    await page.keyboard.press("Escape");
    await page.getByRole("region", { name: "Preview" }).waitFor({ state: "hidden" });
  });

  it("Escape typed inside a same-origin preview closes it; the last three frames stay loaded", async () => {
    const page = await open();
    const frame = await openTestPage(page);
    await frame.locator("body").click();
    await page.keyboard.press("Escape");
    await page.getByRole("region", { name: "Preview" }).waitFor({ state: "hidden" });
    // four pages asked for in turn: the first one is unloaded, the rest stay
    for (const n of [1, 2, 3, 4]) await ask(page, { kind: "web", host: "", target: `/test/preview-page?n=${n}` });
    await expect.poll(() => page.locator(".preview-pane iframe").evaluateAll((fs) => fs.map((f) => (f as HTMLIFrameElement).src.replace(/^.*\?/, "")))).toEqual(["n=4", "n=3", "n=2"]);
    expect(await page.locator(".preview-pane iframe:visible").count()).toBe(1);
  });

  it("a page of another origin takes comments through the script the shell puts into every frame", async () => {
    // the same page from a second loopback origin, as a dev server would serve it
    const html = await (await fetch(BASE + "/test/preview-page")).text();
    const server: Server = createServer((_req, res) => res.writeHead(200, { "Content-Type": "text/html" }).end(html));
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    const other = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
    try {
      const page = await open();
      await b!.context.route(`${other}**`, (r) => r.continue());
      const shellScript = readFileSync(resolve(import.meta.dirname, "../../shell/src/page_scripts/preview_frame.js"), "utf8");
      await b!.context.addInitScript(shellScript);
      await ask(page, { kind: "web", host: "", target: other, title: "Dev server" });
      const frame = await previewFrame(page, new RegExp(`^${other}$`));
      await expect.poll(() => pickButton(page).isEnabled()).toBe(true);
      await pickButton(page).click();

      const footer = frame.locator("#footer");
      await footer.scrollIntoViewIfNeeded();
      await footer.click();
      await page.getByRole("button", { name: "Add comment" }).click();
      const marker = page.getByTestId("preview-marker");
      await expect.poll(() => marker.count()).toBe(1);

      // scrolled away the marker goes; the comment list brings the element back
      await frame.evaluate(() => window.scrollTo(0, 0));
      await expect.poll(() => marker.count()).toBe(0);
      await page.getByRole("button", { name: "Comments: 1" }).click();
      await page.getByRole("list").getByRole("button", { name: /footer/ }).click();
      await expect.poll(() => marker.count()).toBe(1);
      expect(inside(center((await marker.boundingBox())!), (await footer.boundingBox())!)).toBe(true);
      expect(await page.getByTestId("quotes").innerText()).toContain(`Web preview: ${other}`);
    } finally {
      server.close();
    }
  });

  for (const theme of ["dark", "light"] as const)
    it(`over and beside the center, with a draggable divider (${theme})`, async () => {
      const page = await open({ colorScheme: theme });
      await openTestPage(page);
      await page.screenshot({ path: `${OUT}/preview-over-${theme}.png` });
      await page.getByRole("button", { name: "Show beside the session" }).click();
      const divider = page.getByRole("separator", { name: "Resize the preview" });
      await divider.waitFor();
      const pane = page.getByRole("region", { name: "Preview" });
      const before = (await pane.boundingBox())!.width;
      const d = center((await divider.boundingBox())!);
      await page.mouse.move(d.x, d.y);
      await page.mouse.down();
      await page.mouse.move(d.x - 150, d.y, { steps: 5 });
      await page.mouse.up();
      expect((await pane.boundingBox())!.width).toBeGreaterThan(before + 100);
      // the chat stays usable beside the preview
      expect(await page.getByRole("button", { name: "Send", exact: true }).isVisible()).toBe(true);
      await page.screenshot({ path: `${OUT}/preview-split-${theme}.png` });
      expect(await page.evaluate(() => [localStorage.getItem("zorvi.embed.split"), Number(localStorage.getItem("zorvi.embed.split.fraction")) > 0.5])).toEqual([
        expect.stringMatching(/./),
        true,
      ]);
      // a narrow window has no room for both: the preview covers the center
      await page.setViewportSize({ width: 760, height: 900 });
      await expect.poll(() => page.locator(".preview-host").getAttribute("data-preview")).toBe("over");
      await page.screenshot({ path: `${OUT}/preview-narrow-${theme}.png` });
    });
});

const SERVER = { id: "dev", name: "stand-in app", process: "python3", port: PORT, cwd: "/home/dev/src/app", pid: 4242 };
const SIM = { udid: "SIM-1", name: "iPhone 16", state: "Shutdown", runtime: "iOS 18.2", deviceType: "iPhone" };

describe("the Web tab", () => {
  it("lists a dev server, opens it as a preview and kills it", async () => {
    await web({ hosts: { "": { servers: [SERVER, { id: "db", process: "postgres", port: 5432, cwd: "/var/lib/pg" }] } } });
    const page = await open();
    // the server's address is this machine's loopback under another name
    await b!.context.route(`http://localhost:${PORT}/**`, (r) => r.continue());
    const tab = page.getByTestId("web-tab");
    const row = tab.getByTestId("web-server").filter({ hasText: "stand-in app" });
    await row.waitFor();
    expect(await row.innerText()).toContain(`:${PORT} · app`);
    // no pid: nothing to kill
    expect(await tab.getByTestId("web-server").filter({ hasText: "postgres" }).getByRole("button", { name: /^Stop/ }).count()).toBe(0);

    await row.getByRole("button", { name: "Preview" }).click();
    await previewFrame(page, new RegExp(`^http://localhost:${PORT}/$`));
    expect(await page.getByRole("region", { name: "Preview" }).innerText()).toContain(`http://localhost:${PORT}/`);
    // this machine needs no forward
    expect((await requestLog()).some((r) => r.path.endsWith("/hosts/forward"))).toBe(false);
    await page.keyboard.press("Escape");

    await row.getByRole("button", { name: "Stop stand-in app" }).click();
    await row.getByRole("button", { name: "Stop it" }).click();
    await row.waitFor({ state: "detached" });
    const kill = (await requestLog()).find((r) => r.path === "/gateway/v1/servers/kill");
    expect(JSON.parse(kill!.body)).toEqual({ host: "127.0.0.1", port: PORT, pid: 4242, force: true });
  });

  it("boots a simulator and opens its streamed page when it is up", async () => {
    await web({ hosts: { "": { simulators: [SIM], boot_seconds: 0.5 } } });
    const page = await open();
    const row = page.getByTestId("web-simulator");
    await row.getByRole("button", { name: "Boot" }).click();
    const frame = await previewFrame(page, /\/gateway\/zeri\/\?sim=SIM-1$/);
    await expect.poll(() => frame.locator("#screen").innerText()).toBe("iPhone 16 (Booted)");
    expect(await row.innerText()).toContain("Booted");
  });

  it("restarts a booted simulator, asks for its state every 1.5 s until it is booted again, then opens it", async () => {
    await web({ hosts: { "": { simulators: [{ ...SIM, state: "Booted" }], boot_seconds: 2 } } });
    const page = await open();
    const row = page.getByTestId("web-simulator");
    await row.getByRole("button", { name: "Restart" }).click();
    const frame = await previewFrame(page, /\/gateway\/zeri\/\?sim=SIM-1$/);
    await expect.poll(() => frame.locator("#screen").innerText()).toBe("iPhone 16 (Booted)");
    const log = await requestLog();
    const reboot = log.findIndex((r) => r.method === "POST" && r.path === "/gateway/zeri/api/simulators/SIM-1/reboot");
    expect(reboot).toBeGreaterThanOrEqual(0);
    expect(log.some((r) => r.path.endsWith("/SIM-1/boot"))).toBe(false);
    // "Booting" for 2 s: the page read the list more than once before the preview
    const polls = log.slice(reboot + 1).filter((r) => r.method === "GET" && r.path === "/gateway/zeri/api/simulators");
    expect(polls.length).toBeGreaterThanOrEqual(2);
  });

  it("says so when a simulator does not come up", async () => {
    await web({ hosts: { "": { simulators: [SIM], boot_seconds: null } } });
    const page = await open();
    // the page's own 120 s budget runs on its clock: let it run fast
    await page.clock.install();
    const row = page.getByTestId("web-simulator");
    await row.getByRole("button", { name: "Boot" }).click();
    await expect.poll(() => row.innerText()).toContain("Booting");
    const alert = page.getByRole("alert").filter({ hasText: "iPhone 16 did not finish booting." });
    await expect.poll(async () => {
      await page.clock.runFor(10_000);
      return alert.isVisible();
    }, { timeout: 30_000 }).toBe(true);
    expect(await page.getByRole("region", { name: "Preview" }).isVisible()).toBe(false);
  });

  it("forwards a remote server before previewing it, lists the tunnel, and shows a failed forward", async () => {
    await web({ hosts: { "dev@box": {} } });
    const page = await open();
    await b!.context.route(`http://localhost:${PORT}/**`, (r) => r.continue());
    await ask(page, { kind: "web", host: "dev@box", target: `http://127.0.0.1:${PORT}/` });
    await previewFrame(page, new RegExp(`^http://localhost:${PORT}/$`));
    expect(((await (await fetch(BASE + "/test/web")).json()) as { forwards: Record<string, number[]> }).forwards).toEqual({ "dev@box": [PORT] });
    const tunnel = page.getByTestId("web-forward");
    await tunnel.waitFor();
    expect(await tunnel.innerText()).toContain("dev@box");
    await page.keyboard.press("Escape");

    await ask(page, { kind: "web", host: "nowhere", target: "http://localhost:3000/" });
    const alert = page.getByRole("alert").filter({ hasText: "Could not forward the port" });
    await alert.waitFor();
    expect(await alert.innerText()).toContain("Could not resolve hostname");
    expect(await page.getByRole("region", { name: "Preview" }).isVisible()).toBe(false);

    await tunnel.getByRole("button", { name: "Close the tunnel" }).click();
    await tunnel.waitFor({ state: "detached" });
  });

  for (const theme of ["dark", "light"] as const)
    for (const [width, height] of [
      [1600, 1000],
      [760, 900],
    ] as const)
      it(`looks right at ${width}px (${theme})`, async () => {
        await web({ hosts: { "": { servers: [SERVER, { id: "db", process: "postgres", port: 5432, cwd: "/var/lib/pg", source: "docker" }], simulators: [SIM, { ...SIM, udid: "SIM-2", name: "iPad Air", state: "Booted" }] } } });
        await web({ hosts: { "dev@box": {} } });
        const page = await open({ colorScheme: theme, width, height });
        await fetch(BASE + "/gateway/v1/hosts/forward", { method: "POST", body: JSON.stringify({ host: "dev@box", ports: [3000] }), headers: { "Content-Type": "application/json" } });
        const rail = page.getByRole("complementary", { name: "Right panel" });
        if (!(await rail.isVisible())) await page.getByRole("button", { name: "Show or hide the right panel" }).click();
        await page.getByTestId("web-server").first().waitFor();
        await page.getByRole("button", { name: "Refresh" }).click();
        await page.getByTestId("web-forward").waitFor();
        await page.screenshot({ path: `${OUT}/web-tab-${width}-${theme}.png` });
      });
});
