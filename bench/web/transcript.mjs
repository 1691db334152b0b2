// Rendering a long chat: a 2,000-entry transcript (agent Markdown with code
// and tables, tool calls with results, user messages, images) opened in the
// chat view, timed from navigation to the first rendered entry and to the view
// going quiet (no DOM change for 500 ms), against the same page showing a
// 20-entry transcript; switching back to that agent from another (in wall
// time and in main-thread CPU from a trace); and every
// frame while the reader scrolls from the bottom to the top, in wall time and
// in main-thread CPU from a trace (comparable across loads). Then the page's
// heap with 24 such transcripts opened one after another (idle streams stay
// cached) against the heap with one.
// Run from web/: `node ../bench/web/transcript.mjs` (builds first; NO_BUILD=1 skips).
import { spawnSync } from "node:child_process";
import { loadavg } from "node:os";
import { startChromium, startStandIn, stats } from "./standin.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const ENTRIES = 2000;
const GOAL_IDLE_MS = 3000;
const GOAL_RATIO = 1.2;
const FRAME_MS = 1000 / 60;
const OTHER = "c0ffee01-aaaa-bbbb-cccc-000000000002";
const SESSION = "c0ffee01-aaaa-bbbb-cccc-000000000001";

if (process.env.NO_BUILD !== "1") {
  const b = spawnSync("npx", ["vite", "build", "--logLevel", "error"], { cwd: web(), stdio: "inherit" });
  if (b.status !== 0) process.exit(1);
}
function web() {
  return new URL("../../web", import.meta.url).pathname;
}

function transcript(n, tag = "") {
  const out = [];
  for (let i = 0; i < n; i++) {
    const k = i % 4;
    if (k === 0 && i % 40 === 0)
      out.push({ line: i, type: "user", message: { content: [{ type: "text", text: `Question ${i}: what does this screenshot show?` }, { type: "image", source: { type: "base64", media_type: "image/png", data: "" } }] } });
    else if (k === 0) out.push({ line: i, type: "user", message: { content: `Question ${i}: why does step ${i} fail?` } });
    else if (k === 1)
      out.push({ line: i, type: "assistant", message: { content: [{ type: "tool_use", id: `t${i}`, name: "Bash", input: { command: `npm test -- case${i}` } }] } });
    else if (k === 2)
      out.push({
        line: i,
        type: "user",
        message: { content: [{ type: "tool_result", tool_use_id: `t${i - 1}`, content: `FAIL case${i}\n`.repeat(5) }] },
      });
    else
      out.push({
        line: i,
        type: "assistant",
        message: { content: [{ type: "text", text: `## Step ${tag}${i}\n\nThe **cause** is the \`delay\`; see the table:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n\`\`\`ts\nconst x${i} = Math.min(a * 2, 15_000);\n\`\`\`` }] },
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

const results = { big: { first: [], quiet: [], back: [], backCpu: [] }, small: { first: [], quiet: [], back: [], backCpu: [] }, frames: [], load: [] };

/** Switches the page to another agent's chat; ms from the switch to `last` (its newest entry) on screen. */
async function switchTo(page, session, last, mark = false) {
  return page.evaluate(
    ({ url, last, mark }) =>
      new Promise((resolve, reject) => {
        if (mark) performance.mark("back-start");
        const t0 = performance.now();
        window.history.pushState({}, "", url);
        window.dispatchEvent(new PopStateEvent("popstate"));
        const log = () => document.querySelector('[data-testid="chat-log"]');
        const shown = () => {
          const el = log();
          if (!el) return false;
          const box = el.getBoundingClientRect();
          return [...el.querySelectorAll("[data-kind]")].some((e) => {
            const r = e.getBoundingClientRect();
            return e.textContent.includes(last) && r.bottom > box.top && r.top < box.bottom;
          });
        };
        const tick = () => {
          if (shown()) {
            const ms = performance.now() - t0;
            if (mark) performance.mark("back-shown");
            resolve(ms);
          }
          else if (performance.now() - t0 > 30_000) reject(new Error(`${last} was not shown`));
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    { url: `/session/main?view=chat&source=claude&session=${session}`, last, mark },
  );
}

/**
 * Scrolls the log from the bottom to the top, a step each frame, and takes
 * each frame's main-thread work: from the frame's start (scroll events,
 * rendering the entries that come into view, style, layout, paint) to the
 * first task after it. Long tasks are counted by the browser's own observer.
 */
async function scrollFrames(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const el = document.querySelector('[data-testid="chat-log"]');
        const frames = [];
        let longTasks = 0;
        const po = new PerformanceObserver((l) => (longTasks += l.getEntries().length));
        po.observe({ type: "longtask" });
        const ch = new MessageChannel();
        let frameStart = 0;
        ch.port1.onmessage = () => frames.push(performance.now() - frameStart);
        el.scrollTop = el.scrollHeight;
        const step = (ts) => {
          frameStart = ts;
          ch.port2.postMessage(0);
          if (el.scrollTop <= 0) {
            setTimeout(() => {
              po.disconnect();
              const top = [...el.querySelectorAll("[data-kind]")].some((e) => e.textContent.includes("Question 0:"));
              if (!top) reject(new Error("the first entry is not shown at the top"));
              else resolve({ frames, longTasks });
            }, 200);
            return;
          }
          el.scrollTop -= 240;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
}
/**
 * One thread's top-level tasks in time order, each counted once: a task can
 * run another inside it (a task's run holds "Receive mojo message" and the
 * like), and summing both counted the same time twice.
 */
function outermost(tasks) {
  const out = [];
  let end = -Infinity;
  for (const t of [...tasks].sort((a, b) => a.ts - b.ts)) {
    if (t.ts < end) continue;
    out.push(t);
    end = t.ts + t.dur;
  }
  return out;
}

/**
 * Main-thread CPU (thread time, not wall time) per scrolled frame, from a
 * trace of the scroll: every top-level task on the page's main thread from
 * one frame's task (the one running its animation frame callbacks) to the
 * next, so work a frame leaves to tasks after it counts too; and the frame's
 * own task alone (scroll events, rendering the rows, style, layout, paint).
 * A core shared with other work lengthens wall time, not thread time, so
 * runs at different loads compare.
 */
function frameCpu(buf) {
  const events = JSON.parse(buf.toString()).traceEvents;
  const perThread = new Map();
  for (const e of events) if (e.name === "FireAnimationFrame") perThread.set(`${e.pid}:${e.tid}`, (perThread.get(`${e.pid}:${e.tid}`) ?? 0) + 1);
  const main = [...perThread].sort((a, b) => b[1] - a[1])[0]?.[0];
  if (!main) throw new Error("the trace holds no animation frame");
  const mine = (e) => `${e.pid}:${e.tid}` === main && e.ph === "X";
  const tasks = outermost(events.filter((e) => mine(e) && e.cat.split(",").includes("toplevel") && e.dur !== undefined));
  if (tasks.some((t) => t.tdur === undefined)) throw new Error("the trace has no thread times");
  const fired = events.filter((e) => mine(e) && e.name === "FireAnimationFrame").map((e) => e.ts).sort((a, b) => a - b);
  const frameTask = new Set();
  let k = 0;
  for (const [i, t] of tasks.entries()) {
    while (k < fired.length && fired[k] < t.ts) k++;
    if (k < fired.length && fired[k] <= t.ts + t.dur) frameTask.add(i);
  }
  const perFrame = [];
  const own = [];
  let sum = null;
  for (const [i, t] of tasks.entries()) {
    if (frameTask.has(i)) {
      if (sum !== null) perFrame.push(sum / 1000);
      own.push(t.tdur / 1000);
      sum = 0;
    }
    if (sum !== null) sum += t.tdur;
  }
  // the last frame's work runs past the trace's end: left out
  return { perFrame, own: own.slice(0, perFrame.length) };
}

/**
 * Main-thread CPU (thread time) of each switch back, from a trace: the part
 * of every top-level task on the page's main thread that falls between the
 * switch and the newest entry on screen (marked by the page).
 */
function switchCpu(buf) {
  const events = JSON.parse(buf.toString()).traceEvents;
  const starts = events.filter((e) => e.name === "back-start").map((e) => e.ts).sort((a, b) => a - b);
  const ends = events.filter((e) => e.name === "back-shown").map((e) => e.ts).sort((a, b) => a - b);
  const at = events.find((e) => e.name === "back-start");
  if (!at || starts.length !== ends.length) throw new Error("the trace lacks the switches' marks");
  const tasks = outermost(events.filter((e) => e.pid === at.pid && e.tid === at.tid && e.ph === "X" && e.cat.split(",").includes("toplevel") && e.dur > 0));
  return starts.map((s, i) => {
    const end = ends[i];
    let cpu = 0;
    for (const t of tasks) {
      const overlap = Math.min(end, t.ts + t.dur) - Math.max(s, t.ts);
      if (overlap > 0) cpu += (t.tdur ?? t.dur) * (overlap / t.dur);
    }
    return cpu / 1000;
  });
}

let heap = null;
try {
  await sd.post("/test/web", { reset: true });
  for (let r = 0; r < RUNS; r++) {
    for (const which of r % 2 === 0 ? ["big", "small"] : ["small", "big"]) {
      const n = which === "big" ? ENTRIES : 20;
      await sd.post("/test/transcripts", { reset: true, backlog: n, lines: { [SESSION]: transcript(n) } });
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const { page, first, quiet } = await openChat(context, sd.base + "/session/main?view=chat&node=zorvi%3A1");
      // the newest entry is on screen, and a long chat keeps only a screenful or so in the page
      await page.waitForFunction((t) => [...document.querySelectorAll("[data-kind]")].some((e) => e.textContent.includes(t)), `Step ${n - 1}`);
      const shown = await page.locator("[data-kind]").count();
      if (shown > 100) throw new Error(`the chat holds ${shown} entries in the page`);
      results[which].first.push(first);
      results.load.push(loadavg()[0]);
      results[which].quiet.push(quiet);
      await context.close();
    }
  }

  // switching back: the agent's chat, another agent's, then the first again;
  // timed from the switch to the first agent's newest entry on screen
  for (let r = 0; r < RUNS; r++) {
    for (const which of r % 2 === 0 ? ["big", "small"] : ["small", "big"]) {
      const n = which === "big" ? ENTRIES : 20;
      await sd.post("/test/web", { reset: true, hosts: { "": { tree: { kind: "tmux", groups: [] } } } });
      await sd.post("/test/transcripts", { reset: true, backlog: n, lines: { [SESSION]: transcript(n), [OTHER]: transcript(20, "B") } });
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const { page } = await openChat(context, sd.base + `/session/main?view=chat&source=claude&session=${SESSION}`);
      await browser.startTracing(page, { categories: ["toplevel", "devtools.timeline", "blink.user_timing"] });
      for (let k = 0; k < 3; k++) {
        await switchTo(page, OTHER, "Step B19");
        const ms = await switchTo(page, SESSION, `Step ${n - 1}`, true);
        results[which].back.push(ms);
      }
      results[which].backCpu.push(...switchCpu(await browser.stopTracing()));
      if (which === "big") {
        await browser.startTracing(page, { categories: ["toplevel", "devtools.timeline"] });
        const scrolled = await scrollFrames(page);
        const cpu = frameCpu(await browser.stopTracing());
        results.frames.push({ ...scrolled, cpu, load: loadavg()[0] });
      }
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
    await page.waitForFunction(() => [...document.querySelectorAll("[data-kind]")].some((e) => e.textContent.includes("Step 499")));
  }
  const many = await used();
  heap = { one, many };
  await context.close();
} finally {
  await browser.close();
  sd.stop();
}

const fmt = (s) => `min ${s.min.toFixed(0)} ms, median ${s.median.toFixed(0)} ms, max ${s.max.toFixed(0)} ms`;
const fmtRatio = (s) => `min ${s.min.toFixed(2)}, median ${s.median.toFixed(2)}, max ${s.max.toFixed(2)}`;
const load = (xs) => `load ${stats(xs).min.toFixed(1)} – ${stats(xs).max.toFixed(1)}`;
for (const [which, r] of Object.entries({ big: results.big, small: results.small })) {
  console.log(`${which === "big" ? ENTRIES : 20}-entry transcript, ${RUNS} cold loads, order alternated`);
  console.log(`  navigation → first entry: ${fmt(stats(r.first))}`);
  console.log(`  navigation → quiet:       ${fmt(stats(r.quiet))}`);
  console.log(`  switch back → shown:      ${fmt(stats(r.back))} (${r.back.length} switches)`);
}
// each 2,000-entry run against the 20-entry run beside it
const pair = (a, b) => a.map((x, i) => x / b[i]);
const firstRatio = stats(pair(results.big.first, results.small.first));
const backRatio = stats(pair(results.big.back, results.small.back));
const backCpuRatio = stats(pair(results.big.backCpu, results.small.backCpu));
console.log(`first entry, 2,000 / 20 entries: ${fmtRatio(firstRatio)}; ${load(results.load)}; goal ≤ ${GOAL_RATIO}: ${firstRatio.median <= GOAL_RATIO ? "met" : "MISSED"}`);
console.log(`switch back, 2,000 / 20 entries: ${fmtRatio(backRatio)}; goal ≤ ${GOAL_RATIO}: ${backRatio.median <= GOAL_RATIO ? "met" : "MISSED"}`);
console.log(
  `  main-thread CPU of a switch back (trace, thread time): 2,000 entries ${fmt(stats(results.big.backCpu))}; 20 entries ${fmt(stats(results.small.backCpu))}; ratio ${fmtRatio(backCpuRatio)}`,
);
const all = results.frames.flatMap((f) => f.frames).sort((a, b) => a - b);
const p95s = results.frames.map((f) => {
  const s = [...f.frames].sort((a, b) => a - b);
  return s[Math.floor(0.95 * (s.length - 1))];
});
const longTasks = results.frames.reduce((n, f) => n + f.longTasks, 0);
console.log(
  `scrolling 2,000 entries bottom → top, ${all.length} frames in ${results.frames.length} runs: per-run p95 ${fmt(stats(p95s))}, worst frame ${all.at(-1).toFixed(1)} ms, long tasks ${longTasks}; ${load(results.frames.map((f) => f.load))}; goal p95 ≤ ${FRAME_MS.toFixed(1)} ms and no long task: ${stats(p95s).max <= FRAME_MS && longTasks === 0 ? "met" : "MISSED"}`,
);
const fmt1 = (s) => `min ${s.min.toFixed(1)} ms, median ${s.median.toFixed(1)} ms, max ${s.max.toFixed(1)} ms`;
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(0.95 * (xs.length - 1))];
const over = (pick) => `${results.frames.reduce((n, f) => n + pick(f).filter((c) => c > FRAME_MS).length, 0)} of ${results.frames.reduce((n, f) => n + pick(f).length, 0)} over ${FRAME_MS.toFixed(1)} ms`;
const cpuTotal = stats(results.frames.map((f) => f.cpu.perFrame.reduce((a, b) => a + b, 0) / 1000));
console.log(
  `  main-thread CPU per scrolled frame (trace, thread time), frame to frame: per-run p95 ${fmt1(stats(results.frames.map((f) => p95(f.cpu.perFrame))))}; per-run median ${fmt1(stats(results.frames.map((f) => stats(f.cpu.perFrame).median)))}; ${over((f) => f.cpu.perFrame)}; whole scroll min ${cpuTotal.min.toFixed(1)} s, median ${cpuTotal.median.toFixed(1)} s, max ${cpuTotal.max.toFixed(1)} s`,
);
console.log(
  `  main-thread CPU of the frame's own task: per-run p95 ${fmt1(stats(results.frames.map((f) => p95(f.cpu.own))))}; per-run median ${fmt1(stats(results.frames.map((f) => stats(f.cpu.own).median)))}; ${over((f) => f.cpu.own)}`,
);
const bigQuiet = stats(results.big.quiet).median;
console.log(`heap: one 500-entry chat ${(heap.one / 2 ** 20).toFixed(1)} MiB, 24 opened ${(heap.many / 2 ** 20).toFixed(1)} MiB (+${((heap.many - heap.one) / 2 ** 20).toFixed(1)} MiB)`);
console.log(`2,000 entries quiet < ${GOAL_IDLE_MS} ms: ${bigQuiet < GOAL_IDLE_MS ? "met" : "MISSED"}`);
if (bigQuiet >= GOAL_IDLE_MS || firstRatio.median > GOAL_RATIO || backRatio.median > GOAL_RATIO || longTasks > 0 || stats(p95s).max > FRAME_MS) process.exit(2);
