// Browser and stand-in helpers for the e2e tests.
import { chromium, type Browser as ChromiumProcess, type BrowserContext, type Page } from "playwright-core";
import { afterAll } from "vitest";

export const BASE = process.env.ZORVI_E2E_URL ?? "";
if (!BASE) throw new Error("run the browser tests with `npm run e2e`");

const ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export interface Browser {
  context: BrowserContext;
  page: Page;
  close(): Promise<void>;
}

// One Chromium per test file, a fresh context (its own storage, cookies and
// permissions) per test: starting Chromium for every test cost seconds of a
// processor each, most of the suite's time on a two-core machine.
let process_: Promise<ChromiumProcess> | undefined;
function chromiumProcess(): Promise<ChromiumProcess> {
  process_ ??= chromium
    .launch({ executablePath: process.env.ZORVI_CHROMIUM ?? "/usr/bin/chromium", headless: true, args: ARGS })
    .then((p) => {
      p.on("disconnected", () => (process_ = undefined));
      return p;
    });
  return process_;
}
afterAll(async () => {
  const p = process_;
  process_ = undefined;
  if (p) await (await p).close();
});

export async function openBrowser(opts: { colorScheme?: "dark" | "light"; width?: number; height?: number } = {}): Promise<Browser> {
  const context = await (await chromiumProcess()).newContext({
    viewport: { width: opts.width ?? 1280, height: opts.height ?? 800 },
    colorScheme: opts.colorScheme ?? "dark",
    locale: "en-US",
    deviceScaleFactor: 1,
  });
  const page = await context.newPage();
  // Nothing may leave the machine: refuse any request to another origin.
  await context.route(/.*/, (route) => {
    const u = route.request().url();
    if (u.startsWith(BASE) || u.startsWith(BASE.replace("http:", "ws:"))) return route.continue();
    return route.abort();
  });
  return {
    context,
    page,
    close: () => context.close(),
  };
}

async function post(path: string, body: unknown): Promise<unknown> {
  const r = await fetch(BASE + path, { method: "POST", body: JSON.stringify(body), headers: { "Content-Type": "application/json" } });
  if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  return r.json();
}

/** Any of the stand-in's control routes ("/test/transcripts", "/test/agents", …). */
export const standIn = (path: string, cmd: unknown) => post(path, cmd);
/** Scripts the stand-in's per-target daemons (see tests/stand-ins/README.md). */
export const web = (cmd: Record<string, unknown>) => post("/test/web", cmd);
/** The core's rules (failures, delays) and state. */
export const control = (cmd: Record<string, unknown>) => post("/test/control", cmd);

export async function resetStandIn(): Promise<void> {
  await control({ reset: true });
  await web({ reset: true });
}

export interface LoggedRequest {
  method: string;
  path: string;
  raw_query: string;
  body: string;
}

export async function requestLog(): Promise<LoggedRequest[]> {
  const r = await fetch(BASE + "/test/log");
  return (await r.json()) as LoggedRequest[];
}

/**
 * React reports every commit to a developer-tools hook when one is present:
 * this installs one that hands each committed root to `window.__onCommit`,
 * which a test's own init script sets.
 */
export async function watchReactCommits(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as { __onCommit?: (root: unknown) => void; __REACT_DEVTOOLS_GLOBAL_HOOK__: unknown };
    w.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      checkDCE() {},
      onScheduleFiberRoot() {},
      onCommitFiberUnmount() {},
      onPostCommitFiberRoot() {},
      onCommitFiberRoot(_id: number, root: { current: unknown }) {
        w.__onCommit?.(root.current);
      },
    };
  });
}

/** Seeds localStorage before the page code runs. */
export async function seedStorage(page: Page, values: Record<string, string>): Promise<void> {
  await page.goto(BASE + "/favicon.svg");
  await page.evaluate((v) => {
    localStorage.clear();
    for (const [k, val] of Object.entries(v)) localStorage.setItem(k, val);
  }, values);
}

/**
 * Two animation frames: what the page does in answer to an event it has
 * already taken (a render, its effects, a style change) is on screen by then.
 */
export async function nextFrames(page: Page): Promise<void> {
  await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

/**
 * Waits until the fades and transitions running now have ended (endless ones
 * aside), then for two frames, so that a screenshot or a colour check sees
 * what they leave. A frame goes first: a hover or a class set just now starts
 * its transition there.
 */
export async function settled(page: Page): Promise<void> {
  await nextFrames(page);
  await page.evaluate(() =>
    Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => undefined))),
  );
  await nextFrames(page);
}

/**
 * Starts noting each value `attribute` of the first element matching
 * `selector` takes from now on (null: no such element or attribute), one
 * entry per change. Shows that something did not happen once a later event
 * has been seen: the notes then hold every change up to it.
 */
export async function noteChanges(page: Page, selector: string, attribute: string): Promise<() => Promise<(string | null)[]>> {
  const id = await page.evaluate(
    ([sel, attr]) => {
      const w = window as unknown as { __zorviNotes?: (string | null)[][] };
      const notes: (string | null)[] = [];
      (w.__zorviNotes ??= []).push(notes);
      const read = () => document.querySelector(sel)?.getAttribute(attr) ?? null;
      let last = read();
      new MutationObserver(() => {
        const now = read();
        if (now !== last) notes.push((last = now));
      }).observe(document, { subtree: true, childList: true, attributes: true });
      return w.__zorviNotes.length - 1;
    },
    [selector, attribute] as const,
  );
  return () => page.evaluate((i) => (window as unknown as { __zorviNotes: (string | null)[][] }).__zorviNotes[i], id);
}
