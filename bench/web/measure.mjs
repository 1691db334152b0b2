// Web client figures: initial JavaScript and CSS (gzip) of the built client,
// and the time from navigation to an interactive connect page in Chromium.
// Run from web/: `npm run bench` (builds first), or `node ../bench/web/measure.mjs`.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { startChromium, startStandIn, web } from "./standin.mjs";

const dist = join(web, "dist");
const runs = Number(process.env.RUNS ?? 15);
const JS_GOAL_KB = 300;

if (process.env.NO_BUILD !== "1") {
  const b = spawnSync("npx", ["vite", "build", "--logLevel", "error"], { cwd: web, stdio: "inherit" });
  if (b.status !== 0) process.exit(1);
}

// --- sizes -----------------------------------------------------------------
const html = readFileSync(join(dist, "index.html"), "utf8");
const refs = (re) => [...html.matchAll(re)].map((m) => m[1]);
const initialJs = [...refs(/<script[^>]+src="([^"]+)"/g), ...refs(/<link[^>]+rel="modulepreload"[^>]+href="([^"]+)"/g)];
const initialCss = refs(/<link[^>]+rel="stylesheet"[^>]+href="([^"]+)"/g);
const gz = (files) => files.reduce((n, f) => n + gzipSync(readFileSync(join(dist, f)), { level: 9 }).length, 0);
const jsGzip = gz(initialJs);
const cssGzip = gz(initialCss);

// --- time to an interactive connect page -----------------------------------
const sd = await startStandIn();
const base = sd.base;
const browser = await startChromium();
const times = [];
try {
  for (let i = 0; i < runs + 1; i++) {
    const context = await browser.newContext(); // cold cache every run
    const page = await context.newPage();
    await page.goto(base + "/", { waitUntil: "commit" });
    // interactive: this machine's row is rendered, enabled, and its check answered
    const t = await page.evaluate(
      () =>
        new Promise((resolveT) => {
          const ready = () => {
            const b = document.querySelector('[data-testid="machine"][data-host=""] .machine-main');
            const st = document.querySelector('[data-testid="machine"][data-host=""] [data-state="ok"]');
            return b && !b.disabled && st;
          };
          if (ready()) return resolveT(performance.now());
          new MutationObserver((_, obs) => {
            if (ready()) {
              obs.disconnect();
              resolveT(performance.now());
            }
          }).observe(document, { subtree: true, childList: true, attributes: true });
        }),
    );
    if (i > 0) times.push(t); // the first run warms the stand-in and the disk cache
    await context.close();
  }
} finally {
  await browser.close();
  sd.stop();
}
times.sort((a, b) => a - b);
const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
const kb = (n) => (n / 1024).toFixed(1);

console.log(`initial JS (gzip):  ${kb(jsGzip)} KiB  [${initialJs.join(", ")}]  goal ≤ ${JS_GOAL_KB} KB: ${jsGzip <= JS_GOAL_KB * 1000 ? "met" : "MISSED"}`);
console.log(`initial CSS (gzip): ${kb(cssGzip)} KiB  [${initialCss.join(", ")}]`);
console.log(`navigation → interactive connect page over ${times.length} cold loads: median ${q(0.5).toFixed(0)} ms, p90 ${q(0.9).toFixed(0)} ms, min ${times[0].toFixed(0)} ms`);
if (jsGzip > JS_GOAL_KB * 1000) process.exit(2);
