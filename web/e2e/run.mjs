// npm run e2e: builds the web client, starts the stand-in daemon serving it,
// and runs the browser tests in Debian's Chromium.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const repo = resolve(web, "..");
const chromium = process.env.ZORVI_CHROMIUM ?? "/usr/bin/chromium";

if (!existsSync(chromium)) {
  console.error(`e2e: ${chromium} is missing. Install Debian's chromium package (bash scripts/setup).`);
  process.exit(1);
}

if (process.env.ZORVI_E2E_NO_BUILD !== "1") {
  // the e2e mode lets the page show the tests its live terminals (src/terminal/service.ts)
  const b = spawnSync("npx", ["vite", "build", "--mode", "e2e", "--logLevel", "warn"], { cwd: web, stdio: "inherit" });
  if (b.status !== 0) process.exit(b.status ?? 1);
}

const stateDir = mkdtempSync(join(tmpdir(), "zorvi-e2e-"));
const daemon = spawn(
  "/usr/bin/python3",
  [join(repo, "tests/stand-ins/zorvi-hook"), "serve", "--listen", "127.0.0.1:0", "--state-dir", stateDir, "--web-root", join(web, "dist")],
  { stdio: ["ignore", "inherit", "inherit"] },
);

function stop() {
  if (daemon.exitCode === null) daemon.kill("SIGTERM");
}
process.on("SIGINT", () => {
  stop();
  process.exit(130);
});

// a loaded machine can take a while to start Python; the wait ends as soon as it is ready
const deadline = Date.now() + 90_000;
let address = "";
while (!address) {
  if (daemon.exitCode !== null || Date.now() > deadline) {
    console.error("e2e: the stand-in daemon did not start");
    stop();
    process.exit(1);
  }
  const ready = join(stateDir, "ready");
  if (existsSync(ready)) address = readFileSync(ready, "utf8").split("\n").find((l) => /^\d/.test(l)) ?? "";
  if (!address) await new Promise((r) => setTimeout(r, 50));
}

const vitest = spawn("npx", ["vitest", "run", "-c", "e2e/vitest.e2e.config.ts", ...process.argv.slice(2)], {
  cwd: web,
  stdio: "inherit",
  env: { ...process.env, ZORVI_E2E_URL: `http://${address}`, ZORVI_CHROMIUM: chromium },
});
const code = await new Promise((r) => vitest.on("exit", (c) => r(c ?? 1)));
stop();
await new Promise((r) => (daemon.exitCode !== null ? r() : daemon.on("exit", r)));
rmSync(stateDir, { recursive: true, force: true });
process.exit(code);
