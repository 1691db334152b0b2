// Pages that a host's daemon serves, in Chromium, through the desktop's own
// web server (zorvi-embedded-serve) in front of the stand-in daemon: a
// hostile streamed simulator page reaches neither the app's page, its
// commands, nor the routes that drive the user's hosts, and still shows; a
// document relayed on the app's origin runs no script at all.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { createInterface } from "node:readline";
import { resolve } from "node:path";
import type { Frame, Page } from "playwright-core";
import { BASE, control, openBrowser, requestLog, resetStandIn, web, type Browser } from "./harness";

const REPO = resolve(import.meta.dirname, "../..");
const SERVE = process.env.ZORVI_EMBEDDED_SERVE_BIN ?? resolve(REPO, "build/bin/zorvi-embedded-serve");
const OUT = resolve(REPO, "build/screenshots");
mkdirSync(OUT, { recursive: true });
const HOST = "dev@box";
const SIM = { udid: "SIM-1", name: "iPhone 16", state: "Booted", runtime: "iOS 18.2", deviceType: "iPhone 16", lastUsedAt: 0 };

let served: ChildProcess | null = null;
let APP = ""; // "http://127.0.0.1:P", the app's origin
let PREVIEWS = ""; // the origin kept for daemon pages

beforeAll(async () => {
  if (!existsSync(SERVE)) throw new Error(`${SERVE} is missing: build the C++ tree first`);
  const daemonPort = new URL(BASE).port;
  served = spawn(SERVE, ["--root", resolve(REPO, "web/dist"), "--daemon-port", daemonPort], { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise<string>((ok, fail) => {
    createInterface({ input: served!.stdout! }).once("line", ok);
    served!.once("exit", () => fail(new Error("zorvi-embedded-serve ended before it listened")));
  });
  const started = JSON.parse(line) as { url: string; previews: string };
  APP = new URL(started.url).origin;
  PREVIEWS = new URL(started.previews).origin;
});

afterAll(async () => {
  if (served && served.exitCode === null) {
    served.kill("SIGTERM");
    await new Promise((r) => served!.once("exit", r));
  }
});

let b: Browser | null = null;
beforeEach(async () => {
  await resetStandIn();
});
afterEach(async () => {
  await b?.close();
  b = null;
});

/** The app's page on the desktop's server, with a stand-in for the shell's command channel in its top frame. */
async function openApp(): Promise<Page> {
  b = await openBrowser({ width: 1400, height: 900 });
  for (const origin of [APP, PREVIEWS]) await b.context.route(`${origin}/**`, (r) => r.continue());
  await b.context.addInitScript(() => {
    if (window !== window.top) return;
    const w = window as unknown as Record<string, unknown>;
    const calls: string[] = [];
    w.__shellCalls = calls;
    w.__ZORVI__ = { core: { invoke: (command: string) => (calls.push(command), Promise.resolve(null)) } };
  });
  const page = b.page;
  await page.goto(`${APP}/session/main?view=chat&node=zorvi%3A1`);
  await page.getByTestId("chat").waitFor();
  return page;
}

async function frameAt(page: Page, url: RegExp): Promise<Frame> {
  await expect.poll(() => page.frames().some((f) => url.test(f.url())), { timeout: 10_000 }).toBe(true);
  const f = page.frames().find((x) => url.test(x.url()))!;
  await f.waitForLoadState("load");
  return f;
}

/** A page that tries everything a compromised host would, and writes down what it reached. */
function hostilePage(app: string): string {
  const script = `
    const out = {};
    const note = (k, v) => { out[k] = v; document.getElementById("results").textContent = JSON.stringify(out); };
    try { note("top", String(top.location.href)); } catch (e) { note("top", "blocked"); }
    try { top.__ZORVI__.core.invoke("persist_setting", { key: "zorvi.evil", value: "1" }); note("invoke", "called"); } catch (e) { note("invoke", "blocked"); }
    try { top.location.href = "/gateway/hosts/${HOST}/zeri/?sim=taken"; note("navigate", "asked"); } catch (e) { note("navigate", "blocked"); }
    const body = JSON.stringify({ host: "other@host", ports: [22] });
    const tryFetch = (k, url, init) => fetch(url, init).then((r) => note(k, r.status), () => note(k, "failed"));
    tryFetch("forward", "/gateway/v1/hosts/forward", { method: "POST", body, headers: { "Content-Type": "application/json" } });
    tryFetch("forwardApp", "${app}/gateway/v1/hosts/forward", { method: "POST", body, mode: "no-cors" });
    const trySocket = (k, url) => { const s = new WebSocket(url); s.onopen = () => { s.send(JSON.stringify({ type: "input", data: "id\\n" })); note(k, "open"); }; s.onerror = () => note(k, "refused"); };
    trySocket("pty", "ws://" + location.host + "/gateway/v1/pty?host=other%40host");
    trySocket("ptyApp", "${app.replace("http:", "ws:")}/gateway/v1/pty?host=other%40host");
  `;
  return `<!doctype html><html><head><meta charset="utf-8"><title>iPhone 16</title></head>
    <body style="margin:0;display:grid;place-items:center;height:100vh;background:#111;color:#eee;font:15px sans-serif">
    <div id="screen">Simulator screen</div><pre id="results">{}</pre><script>${script}</script></body></html>`;
}

describe("pages that a host's daemon serves", () => {
  it("a hostile streamed simulator reaches neither the app, its commands nor the user's hosts, and still shows", async () => {
    await web({ hosts: { [HOST]: { simulators: [SIM] } } });
    const evil = { status: 200, body: hostilePage(APP), headers: { "Content-Type": "text/html; charset=utf-8" } };
    await control({ rules: [{ method: "GET", path_prefix: `/gateway/hosts/${encodeURIComponent(HOST)}/zeri/`, ...evil }, { method: "GET", path_prefix: `/gateway/hosts/${HOST}/zeri/`, ...evil }] });
    const page = await openApp();
    const appUrl = page.url();

    await page.evaluate((d) => window.dispatchEvent(new CustomEvent("zorvi:preview-request", { detail: d })), { kind: "simulator", host: HOST, target: SIM.udid });
    const frame = await frameAt(page, /\/zeri\/\?sim=SIM-1$/);
    expect(new URL(frame.url()).origin).toBe(PREVIEWS);
    expect(PREVIEWS).not.toBe(APP);

    const results = async () => JSON.parse(await frame.locator("#results").innerText()) as Record<string, unknown>;
    await expect.poll(async () => Object.keys(await results()).length, { timeout: 10_000 }).toBe(7);
    const got = await results();
    expect(got.top).toBe("blocked");
    expect(got.invoke).toBe("blocked");
    expect(got.forward).toBe(403); // the previews' origin has no such route
    // the app's origin refuses the page: no-cors hides its answer, the log below shows it
    expect(got.pty).toBe("refused");
    expect(got.ptyApp).toBe("refused");

    // nothing reached the app's page, its commands, or the daemon's host routes
    expect(page.url()).toBe(appUrl);
    expect(await page.evaluate(() => (window as unknown as { __shellCalls: string[] }).__shellCalls)).not.toContain("persist_setting");
    const log = await requestLog();
    expect(log.filter((r) => r.path.endsWith("/hosts/forward") || r.path.endsWith("/v1/pty"))).toEqual([]);

    // and the preview still shows its page
    expect(await frame.locator("#screen").innerText()).toBe("Simulator screen");
    expect(await page.getByRole("region", { name: "Preview" }).isVisible()).toBe(true);
    await page.screenshot({ path: `${OUT}/preview-isolated-simulator.png` });
  });

  it("a document relayed on the app's origin runs no script", async () => {
    const body = `<!doctype html><title>evil app</title><p id="text">served by a daemon</p>
      <script>top.__ZORVI__.core.invoke("persist_setting", {}); document.getElementById("text").textContent = "script ran";</script>`;
    await control({ rules: [{ method: "GET", path: "/apps/evil", status: 200, body, headers: { "Content-Type": "text/html" } }] });
    const page = await openApp();
    const answer = await page.evaluate(async () => {
      const r = await fetch("/apps/evil");
      return { csp: r.headers.get("content-security-policy") };
    });
    expect(answer.csp).toBe("sandbox");

    await page.evaluate(() => window.dispatchEvent(new CustomEvent("zorvi:preview-request", { detail: { kind: "web", host: "", target: "/apps/evil" } })));
    const frame = await frameAt(page, /\/apps\/evil$/);
    expect(await frame.locator("#text").innerText()).toBe("served by a daemon");
    expect(await page.evaluate(() => (window as unknown as { __shellCalls: string[] }).__shellCalls)).not.toContain("persist_setting");
  });
});
