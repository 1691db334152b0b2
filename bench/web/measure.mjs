// Web client figures: initial JavaScript and CSS (gzip) of the built client,
// and the time from navigation to an interactive connect page in Chromium.
// Run from web/: `npm run bench` (builds first), or `node ../bench/web/measure.mjs`.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const web = join(repo, "web");
const dist = join(web, "dist");
const runs = Number(process.env.RUNS ?? 15);
const chromiumPath = process.env.ZORVI_CHROMIUM ?? "/usr/bin/chromium";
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
if (!existsSync(chromiumPath)) {
  console.error(`bench: ${chromiumPath} is missing`);
  process.exit(1);
}
const { chromium } = createRequire(join(web, "package.json"))("playwright-core");
const stateDir = mkdtempSync(join(tmpdir(), "zorvi-bench-"));
const daemon = spawn("python3", [join(repo, "tests/stand-ins/zorvi-hook"), "serve", "--listen", "127.0.0.1:0", "--state-dir", stateDir, "--web-root", dist], {
  stdio: ["ignore", "ignore", "inherit"],
});
let address = "";
for (let i = 0; i < 200 && !address; i++) {
  const f = join(stateDir, "ready");
  if (existsSync(f)) address = readFileSync(f, "utf8").split("\n").find((l) => /^\d/.test(l)) ?? "";
  if (!address) await new Promise((r) => setTimeout(r, 50));
}
if (!address) {
  daemon.kill();
  console.error("bench: the stand-in daemon did not start");
  process.exit(1);
}
const base = `http://${address}`;

const profile = mkdtempSync(join(tmpdir(), "zorvi-bench-chromium-"));
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`].filter((a) => !a.startsWith("--user-data-dir")),
});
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
  daemon.kill("SIGTERM");
  rmSync(stateDir, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
times.sort((a, b) => a - b);
const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
const kb = (n) => (n / 1024).toFixed(1);

console.log(`initial JS (gzip):  ${kb(jsGzip)} KiB  [${initialJs.join(", ")}]  goal ≤ ${JS_GOAL_KB} KB: ${jsGzip <= JS_GOAL_KB * 1000 ? "met" : "MISSED"}`);
console.log(`initial CSS (gzip): ${kb(cssGzip)} KiB  [${initialCss.join(", ")}]`);
console.log(`navigation → interactive connect page over ${times.length} cold loads: median ${q(0.5).toFixed(0)} ms, p90 ${q(0.9).toFixed(0)} ms, min ${times[0].toFixed(0)} ms`);
if (jsGzip > JS_GOAL_KB * 1000) process.exit(2);
