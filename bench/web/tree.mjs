// Main-thread time per workspace-tree update on the session page in Chromium:
// a tree (500 nodes, or WORKSPACES × 20 with WORKSPACES set) pushed through the
// stand-in's event stream 5 times a second, measured with the browser's own
// counters (script + style + layout) against the same page left idle for the
// same time. Goal: one frame (16.7 ms) per update. The tree is scrolled to its
// end so the checked last row is in the page.
// Run from web/: `node ../bench/web/tree.mjs` (builds first; NO_BUILD=1 skips).
import { spawnSync } from "node:child_process";
import { loadavg } from "node:os";
import { startChromium, startStandIn, stats, web } from "./standin.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const UPDATES = Number(process.env.UPDATES ?? 25);
const HZ = 5;
const GOAL_MS = 1000 / 60;
const WORKSPACES = Number(process.env.WORKSPACES ?? 25);
const NODES = WORKSPACES * 19;
const STATUSES = ["working", "blocked", "done", "idle", "unknown"];

if (process.env.NO_BUILD !== "1") {
  const b = spawnSync("npx", ["vite", "build", "--logLevel", "error"], { cwd: web, stdio: "inherit" });
  if (b.status !== 0) process.exit(1);
}

/**
 * 25 workspaces of 19 windows: 500 nodes with the workspaces. "some": each
 * update moves 25 agents to their next status (what a busy host sends);
 * "all": every title changes too, so every row must render again.
 */
const statusOf = new Array(NODES).fill(0);
function tree(step, mode) {
  if (step > 0) for (let n = step % 19; n < NODES; n += 19) statusOf[n]++;
  const groups = [];
  for (let g = 0; g < WORKSPACES; g++) {
    const children = [];
    for (let c = 0; c < 19; c++) {
      const n = g * 19 + c;
      children.push({
        id: `w${g}:${c}`,
        label: String(c),
        title: mode === "all" ? `task ${n} (update ${step})` : `task ${n}`,
        focused: g === 0 && c === 0,
        cwd: `/home/dev/src/project-${g}`,
        command: "claude",
        agent: "claude",
        sessionId: `s-${n}`,
        agentStatus: STATUSES[statusOf[n] % STATUSES.length],
        paneCount: 1,
        stateChangeOrder: statusOf[n],
      });
    }
    groups.push({ id: `w${g}`, label: `project-${g}`, focused: g === 0, git: { branch: "main", ahead: 1, behind: 0 }, children });
  }
  return { kind: "tmux", capabilities: {}, groups };
}

const sd = await startStandIn();
const browser = await startChromium();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Script, style and layout seconds so far: the main thread's work for an update. */
async function scriptSeconds(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const of = (name) => metrics.find((m) => m.name === name).value;
  return of("ScriptDuration") + of("RecalcStyleDuration") + of("LayoutDuration");
}

const results = {};
try {
 for (const mode of (process.env.MODES ?? "some,all").split(",")) {
  const perUpdate = [];
  const idlePerSlot = [];
  results[mode] = { perUpdate, idlePerSlot };
  statusOf.fill(0);
  await sd.post("/test/pty", { reset: true, close_reason: "" });
  await sd.post("/test/web", { reset: true, hosts: { "": { version: "0.5.0", tree: tree(0, mode) } } });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(sd.base + "/session/main?view=term&node=w0%3A0");
  await page.locator('[data-node="w0:0"]').waitFor({ timeout: 120_000 });
  // the tree keeps only rows near the view in the page: the last row is checked, so it is brought into view
  await page.getByTestId("workspace-tree").evaluate((t) => (t.scrollTop = t.scrollHeight));
  await page.locator(`[data-node="w${WORKSPACES - 1}:18"]`).waitFor({ timeout: 120_000 });
  // let the terminal and fonts finish starting; only the updates are measured
  await page.locator('[data-testid="terminal-slot"][data-status="closed"]').waitFor();
  await sleep(1500);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  let step = 0;
  for (let r = 0; r < RUNS; r++) {
    const order = r % 2 === 0 ? ["updates", "idle"] : ["idle", "updates"];
    for (const which of order) {
      await sleep(300);
      const before = await scriptSeconds(cdp);
      for (let i = 0; i < UPDATES; i++) {
        const t = Date.now();
        if (which === "updates") await sd.post("/test/web", { push: [{ target: "", message: { workspaces: tree(++step, mode) } }] });
        await sleep(Math.max(0, 1000 / HZ - (Date.now() - t)));
      }
      await sleep(300);
      if (which === "updates") {
        // a page that falls behind its update slot is given until it catches up
        const want = mode === "all" ? `task ${NODES - 1} (update ${step})` : `task ${NODES - 1}`;
        await page.waitForFunction(
          ({ sel, want, cls }) => document.querySelector(`${sel} .node-title`)?.textContent === want && document.querySelector(`${sel} .status`)?.classList.contains(cls),
          { sel: `[data-node="w${WORKSPACES - 1}:18"]`, want, cls: `status-${STATUSES[statusOf[NODES - 1] % STATUSES.length]}` },
          { timeout: 60_000 },
        );
      }
      const ms = ((await scriptSeconds(cdp)) - before) * 1000;
      if (which === "updates") {
        // the page shows the last update
        const last = `[data-node="w${WORKSPACES - 1}:18"]`;
        const title = await page.locator(`${last} .node-title`).textContent();
        const want = mode === "all" ? `task ${NODES - 1} (update ${step})` : `task ${NODES - 1}`;
        const status = await page.locator(`${last} .status`).getAttribute("class");
        if (title !== want || !status.includes(`status-${STATUSES[statusOf[NODES - 1] % STATUSES.length]}`))
          throw new Error(`the sidebar shows ${JSON.stringify([title, status])} after update ${step}`);
        perUpdate.push(ms / UPDATES);
      } else idlePerSlot.push(ms / UPDATES);
    }
  }
  await context.close();
 }
} finally {
  await browser.close();
  sd.stop();
}

let missed = false;
for (const [mode, { perUpdate, idlePerSlot }] of Object.entries(results)) {
  const u = stats(perUpdate);
  const i = stats(idlePerSlot);
  const n = stats(perUpdate.map((x, k) => x - idlePerSlot[k]));
  const gated = mode === "some";
  if (gated && u.median >= GOAL_MS) missed = true;
  console.log(`tree updates (${mode === "some" ? `${WORKSPACES} agents change per update` : "every row changes"}): ${NODES + WORKSPACES} nodes, ${HZ}/s, ${UPDATES} updates per window, ${RUNS} windows each, order alternated; load ${loadavg()[0].toFixed(1)}`);
  console.log(`  script + style + layout per update: min ${u.min.toFixed(2)} ms, median ${u.median.toFixed(2)} ms, max ${u.max.toFixed(2)} ms`);
  console.log(`  idle page, same slot:   min ${i.min.toFixed(2)} ms, median ${i.median.toFixed(2)} ms, max ${i.max.toFixed(2)} ms`);
  console.log(`  difference:             min ${n.min.toFixed(2)} ms, median ${n.median.toFixed(2)} ms, max ${n.max.toFixed(2)} ms${gated ? `; goal < ${GOAL_MS.toFixed(1)} ms: ${u.median < GOAL_MS ? "met" : "MISSED"}` : ""}`);
}
if (missed) process.exit(2);
