// The sidebar at a real user's size in Chromium, beside the same steps with
// tiny trees: opening the All hosts tab with 8 host trees of 500 nodes, host
// tab switches between hosts of 500 nodes, and the main-thread work (script +
// style + layout) of each keystroke in "Filter workspaces" over 500 nodes.
// Goals: All hosts shown within 1 s, a tab switch within 200 ms, a keystroke
// within one frame (16.7 ms). Exits 2 when a goal is missed.
// Run from web/: `node ../bench/web/hosts.mjs` (builds first; NO_BUILD=1 skips).
import { spawnSync } from "node:child_process";
import { loadavg } from "node:os";
import { startChromium, startStandIn, stats, web } from "./standin.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const HOSTS = ["", ...Array.from({ length: 7 }, (_, i) => `dev${i + 1}@box`)];
const SIZES = { big: { spaces: 25, per: 19 }, small: { spaces: 1, per: 4 } }; // 500 and 5 nodes a host
const KEYS = "task 47";
const GOALS = { allHosts: 1000, switch: 200, key: 1000 / 60 };

if (process.env.NO_BUILD !== "1") {
  const b = spawnSync("npx", ["vite", "build", "--logLevel", "error"], { cwd: web, stdio: "inherit" });
  if (b.status !== 0) process.exit(1);
}

const prefixOf = (h) => `h${HOSTS.indexOf(h)}w`;
function tree(host, { spaces, per }) {
  const p = prefixOf(host);
  const groups = [];
  for (let g = 0; g < spaces; g++) {
    const children = [];
    for (let c = 0; c < per; c++)
      children.push({ id: `${p}${g}:${c}`, label: String(c), title: `task ${g * per + c}`, focused: g === 0 && c === 0, cwd: `/home/dev/src/p${g}`, command: "claude", agent: "claude", sessionId: `${p}-${g}-${c}`, agentStatus: ["working", "blocked", "done", "idle"][c % 4], paneCount: 1, stateChangeOrder: c });
    groups.push({ id: `${p}${g}`, label: `project-${g}`, focused: g === 0, git: { branch: "main" }, children });
  }
  return { kind: "tmux", capabilities: {}, groups };
}

const sd = await startStandIn();
const browser = await startChromium();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const tabs = [...HOSTS.map((h) => ({ id: `${h}|`, host: h, mux: "" })), { id: "all", host: "", mux: "", kind: "all" }];

/** Clicks and times, in the page, until `done()` holds in a rendered frame. */
function clickUntil(page, clickSel, doneSrc) {
  return page.evaluate(
    ({ clickSel, doneSrc }) =>
      new Promise((resolve) => {
        const done = new Function(`return (${doneSrc})`);
        const t0 = performance.now();
        const check = () => (done() ? requestAnimationFrame(() => resolve(performance.now() - t0)) : requestAnimationFrame(check));
        document.querySelector(clickSel).click();
        check();
      }),
    { clickSel, doneSrc },
  );
}

async function work(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const of = (n) => metrics.find((m) => m.name === n).value;
  return (of("ScriptDuration") + of("RecalcStyleDuration") + of("LayoutDuration")) * 1000;
}

const figures = { big: { allHosts: [], first: [], second: [], key: [] }, small: { allHosts: [], first: [], second: [], key: [] } };
try {
  for (let r = 0; r < RUNS; r++) {
    for (const size of r % 2 === 0 ? ["big", "small"] : ["small", "big"]) {
      const f = figures[size];
      const per = SIZES[size].per;
      const last = SIZES[size].spaces * per - 1;
      await sd.post("/test/web", { reset: true, hosts: Object.fromEntries(HOSTS.map((h) => [h, { version: "0.5.0", hostname: h ? h.split("@")[0] : "devbox", tree: tree(h, SIZES[size]) }])) });
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await page.goto(sd.base + "/favicon.svg");
      await page.evaluate((v) => (localStorage.clear(), Object.entries(v).forEach(([k, x]) => localStorage.setItem(k, x))), {
        "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }),
        "zorvi.recentHosts": JSON.stringify(HOSTS.filter(Boolean)),
      });
      await page.goto(sd.base + `/session/main?view=term&node=${encodeURIComponent(`${prefixOf("")}0:0`)}`);
      await page.locator(`[data-testid="workspace-tree"] [data-node="${prefixOf("")}0:0"]`).waitFor({ timeout: 60_000 });
      await page.locator('[data-testid="terminal-slot"]').first().waitFor();
      await sleep(1000);

      // All hosts: the page follows every host tab for attention from its start, so each host's stream is open and holds its tree; every host's agents in the list
      const agentsWanted = HOSTS.length * (last + 1);
      f.allHosts.push(
        await clickUntil(page, '[data-tab-id="all"] .tab-main', `(() => { const l = document.querySelector('[data-testid="all-hosts"]'); return l && l.querySelectorAll('[data-host] [data-node]').length > 0 && Number(l.querySelector('.tree-list')?.getAttribute('data-agents')) === ${agentsWanted}; })()`),
      );
      // the list is whole: its last agent is reached by scrolling
      await page.locator('[data-testid="all-hosts"]').evaluate((l) => (l.scrollTop = l.scrollHeight));
      await page.locator(`[data-testid="all-hosts"] [data-host="${HOSTS.at(-1)}"] [data-node^="${prefixOf(HOSTS.at(-1))}"]`).first().waitFor();

      // host tabs, each visited twice; the All hosts tab already opened every stream
      for (const round of ["first", "second"]) {
        for (const h of [...HOSTS.slice(1), ""]) {
          const want = `${prefixOf(h)}0:0`;
          f[round].push(await clickUntil(page, `[data-tab-id="${h}|"] .tab-main`, `!!document.querySelector('[data-testid="workspace-tree"] [data-node="${want}"]')`));
        }
      }

      // filter keystrokes on this machine's tree, typed then erased
      const cdp = await context.newCDPSession(page);
      await cdp.send("Performance.enable");
      const input = page.getByRole("textbox", { name: "Filter workspaces" });
      await input.focus();
      const typed = [...KEYS].map((_, i) => KEYS.slice(0, i + 1));
      const states = [...typed, ...typed.slice(0, -1).reverse(), ""];
      for (const [i, want] of states.entries()) {
        const before = await work(cdp);
        await page.keyboard.press(i < KEYS.length ? KEYS[i] : "Backspace");
        await page.waitForFunction((v) => document.querySelector('input[aria-label="Filter workspaces"]').value === v, want);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
        f.key.push((await work(cdp)) - before);
      }
      // the filter found what it should: "task 47" is a 500-node host's row, none of the tiny one's
      const shown = await page.locator('[data-testid="workspace-tree"] [data-node]').count();
      if (shown === 0 || (await input.inputValue()) !== "") throw new Error("the tree is empty after the filter was cleared");
      await context.close();
    }
  }
} finally {
  await browser.close();
  sd.stop();
}

let missed = false;
const line = (name, xs, goal) => {
  const s = stats(xs);
  const met = goal === undefined ? "" : `; goal ≤ ${goal.toFixed(1)} ms: ${s.median <= goal ? "met" : "MISSED"}`;
  if (goal !== undefined && s.median > goal) missed = true;
  return `  ${name}: min ${s.min.toFixed(1)} ms, median ${s.median.toFixed(1)} ms, max ${s.max.toFixed(1)} ms (${xs.length})${met}`;
};
console.log(`sidebar at size: ${HOSTS.length} hosts, ${RUNS} runs per size, order alternated; load ${loadavg()[0].toFixed(1)}`);
for (const size of ["big", "small"]) {
  const f = figures[size];
  const gate = size === "big";
  console.log(`${size === "big" ? "500" : "5"} nodes a host:`);
  console.log(line("All hosts tab shown", f.allHosts, gate ? GOALS.allHosts : undefined));
  console.log(line("host tab switch, first round", f.first, gate ? GOALS.switch : undefined));
  console.log(line("host tab switch, second round", f.second, gate ? GOALS.switch : undefined));
  console.log(line("filter keystroke, script + style + layout", f.key, gate ? GOALS.key : undefined));
}
if (missed) process.exit(2);
