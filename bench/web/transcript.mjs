// Rendering a long chat: a 2,000-entry transcript (agent Markdown with code,
// tool calls with results, user messages) opened in the chat view, timed from
// navigation to the first rendered entry and to the view going quiet (no DOM
// change for 500 ms), against the same page showing a 20-entry transcript.
// Then the page's heap with 24 such transcripts opened one after another
// (idle streams stay cached) against the heap with one.
// Run from web/: `node ../bench/web/transcript.mjs` (builds first; NO_BUILD=1 skips).
import { spawnSync } from "node:child_process";
import { startChromium, startStandIn, stats } from "./standin.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const ENTRIES = 2000;
const GOAL_IDLE_MS = 3000;
const SESSION = "c0ffee01-aaaa-bbbb-cccc-000000000001";

if (process.env.NO_BUILD !== "1") {
  const b = spawnSync("npx", ["vite", "build", "--logLevel", "error"], { cwd: web(), stdio: "inherit" });
  if (b.status !== 0) process.exit(1);
}
function web() {
  return new URL("../../web", import.meta.url).pathname;
}

function transcript(n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const k = i % 4;
    if (k === 0) out.push({ line: i, type: "user", message: { content: `Question ${i}: why does step ${i} fail?` } });
    else if (k === 1)
      out.push({ line: i, type: "assistant", message: { content: [{ type: "tool_use", id: `t${i}`, name: "Bash", input: { command: `npm test -- case${i}` } }] } });
    else if (k === 2) out.push({ line: i, type: "user", message: { content: [{ type: "tool_result", tool_use_id: `t${i - 1}`, content: `FAIL case${i}\n`.repeat(5) }] } });
    else
      out.push({
        line: i,
        type: "assistant",
        message: { content: [{ type: "text", text: `## Step ${i}\n\nThe **cause** is the \`delay\`; see the table:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n\`\`\`ts\nconst x${i} = Math.min(a * 2, 15_000);\n\`\`\`` }] },
      });
  }
  return out;
}

const sd = await startStandIn();
const browser = await startChromium();

async function openChat(context, url) {
  const page = await context.newPage();
  const t0 = Date.now();
  await page.goto(url, { waitUntil: "commit" });
  const { first, quiet } = await page.evaluate(
    () =>
      new Promise((resolve) => {
        let first = 0;
        let last = performance.now();
        const obs = new MutationObserver(() => {
          last = performance.now();
          if (!first && document.querySelector("[data-kind]")) first = last;
        });
        obs.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
        const tick = () => {
          if (first && performance.now() - last > 500) {
            obs.disconnect();
            resolve({ first, quiet: last });
          } else setTimeout(tick, 50);
        };
        tick();
      }),
  );
  return { page, first, quiet, wall: Date.now() - t0 };
}

const results = { big: { first: [], quiet: [] }, small: { first: [], quiet: [] } };
let heap = null;
try {
  await sd.post("/test/web", { reset: true });
  for (let r = 0; r < RUNS; r++) {
    for (const which of r % 2 === 0 ? ["big", "small"] : ["small", "big"]) {
      const n = which === "big" ? ENTRIES : 20;
      await sd.post("/test/transcripts", { reset: true, backlog: n, lines: { [SESSION]: transcript(n) } });
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const { page, first, quiet } = await openChat(context, sd.base + "/session/main?view=chat&node=zorvi%3A1");
      const shown = await page.locator("[data-kind]").count();
      if (shown < n * 0.75) throw new Error(`the chat shows ${shown} items of a ${n}-entry transcript`);
      results[which].first.push(first);
      results[which].quiet.push(quiet);
      await context.close();
    }
  }

  // heap: one open transcript, then 24 (each opened, then left for the next);
  // an empty tree, so the location names the agent
  await sd.post("/test/web", { reset: true, hosts: { "": { tree: { kind: "tmux", groups: [] } } } });
  const sessions = Array.from({ length: 24 }, (_, i) => `bench-${i}`);
  await sd.post("/test/transcripts", { reset: true, backlog: 500, lines: Object.fromEntries([SESSION, ...sessions].map((s) => [s, transcript(500)])) });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const { page } = await openChat(context, sd.base + `/session/main?view=chat&source=claude&session=${SESSION}`);
  const cdp = await context.newCDPSession(page);
  const used = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    return (await cdp.send("Runtime.getHeapUsage")).usedSize;
  };
  const one = await used();
  for (const [i, s] of sessions.entries()) {
    await page.evaluate((u) => window.history.pushState({}, "", u), `/session/main?view=chat&source=claude&session=${s}`);
    await page.evaluate(() => window.dispatchEvent(new PopStateEvent("popstate")));
    // idle streams stay open: one more socket per chat opened
    for (let k = 0; ; k++) {
      const st = await (await fetch(sd.base + "/test/transcripts")).json();
      if (st.open >= i + 2) break;
      if (k > 200) throw new Error(`chat ${s} did not open its transcript`);
      await new Promise((r) => setTimeout(r, 25));
    }
    await page.locator(`[data-kind="agent"]`).nth(100).waitFor();
  }
  const many = await used();
  heap = { one, many };
  await context.close();
} finally {
  await browser.close();
  sd.stop();
}

const fmt = (s) => `min ${s.min.toFixed(0)} ms, median ${s.median.toFixed(0)} ms, max ${s.max.toFixed(0)} ms`;
for (const [which, r] of Object.entries(results)) {
  console.log(`${which === "big" ? ENTRIES : 20}-entry transcript, ${RUNS} cold loads, order alternated`);
  console.log(`  navigation → first entry: ${fmt(stats(r.first))}`);
  console.log(`  navigation → quiet:       ${fmt(stats(r.quiet))}`);
}
const bigQuiet = stats(results.big.quiet).median;
console.log(`heap: one 500-entry chat ${(heap.one / 2 ** 20).toFixed(1)} MiB, 24 opened ${(heap.many / 2 ** 20).toFixed(1)} MiB (+${((heap.many - heap.one) / 2 ** 20).toFixed(1)} MiB)`);
console.log(`goal: 2,000 entries quiet < ${GOAL_IDLE_MS} ms: ${bigQuiet < GOAL_IDLE_MS ? "met" : "MISSED"}`);
if (bigQuiet >= GOAL_IDLE_MS) process.exit(2);
