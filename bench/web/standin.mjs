// Starts the stand-in daemon serving the built web client (WEB_DIST names
// another build, e.g. a kept copy of main's, to compare against), and Chromium.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const web = join(repo, "web");
const chromiumPath = process.env.ZORVI_CHROMIUM ?? "/usr/bin/chromium";

export async function startStandIn() {
  const stateDir = mkdtempSync(join(tmpdir(), "zorvi-bench-"));
  const daemon = spawn("/usr/bin/python3", [join(repo, "tests/stand-ins/zorvi-hook"), "serve", "--listen", "127.0.0.1:0", "--state-dir", stateDir, "--web-root", process.env.WEB_DIST ?? join(web, "dist")], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  let address = "";
  for (let i = 0; i < 200 && !address; i++) {
    const f = join(stateDir, "ready");
    if (existsSync(f)) address = readFileSync(f, "utf8").split("\n").find((l) => /^\d/.test(l)) ?? "";
    if (!address) await new Promise((r) => setTimeout(r, 50));
  }
  const stop = () => {
    daemon.kill("SIGTERM");
    rmSync(stateDir, { recursive: true, force: true });
  };
  if (!address) {
    stop();
    throw new Error("the stand-in daemon did not start");
  }
  const base = `http://${address}`;
  const post = async (path, body) => {
    const r = await fetch(base + path, { method: "POST", body: JSON.stringify(body), headers: { "Content-Type": "application/json" } });
    if (!r.ok) throw new Error(`${path}: ${r.status}`);
    return r.json();
  };
  return { base, post, stop };
}

export async function startChromium() {
  if (!existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing`);
  const { chromium } = createRequire(join(web, "package.json"))("playwright-core");
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

export function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor((s.length - 1) / 2)], max: s[s.length - 1] };
}
