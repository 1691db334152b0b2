// Terminal drawing speed in Chromium from a real bridge stream: a fixture
// host floods text through ssh, the bridge and the embedded web server's
// relay into the app's own terminal code (attachment, acknowledgement,
// emulator view with its add-ons). The same bytes, in the same frames, are
// then written straight into the app's terminal view and into a bare
// xterm.js on the same page. Every side must end on the same screen.
// Run as root from web/: `node ../bench/web/terminal/run.mjs` (RUNS, MB;
// MINIMAL=1, PACED=1 and PROFILE=1 add the diagnostic sides described in bench/README.md).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";
import { stats, web } from "../standin.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.RUNS ?? 7);
const BYTES = Math.round(Number(process.env.MB ?? 30) * 1e6);
const STREAM_GOAL = 0.9; // stream MB/s over the app view's MB/s, at least
const VIEW_GOAL = 1.1; // the app view's time over bare xterm.js's, at most

const require = createRequire(join(web, "package.json"));
const vite = await import(pathToFileURL(require.resolve("vite")).href);
const out = mkdtempSync(join(tmpdir(), "zorvi-term-bench-"));
await vite.build({ root: here, configFile: false, logLevel: "error", build: { outDir: out, emptyOutDir: true, minify: !process.env.PROFILE } });

const host = spawn("/usr/bin/python3", [join(here, "host.py"), out], { stdio: ["pipe", "pipe", "inherit"] });
const first = await new Promise((resolve, reject) => {
  const rl = createInterface({ input: host.stdout });
  rl.once("line", resolve);
  host.once("exit", (code) => reject(new Error(`host set-up ended with ${code}`)));
});
const { url, host: target } = JSON.parse(first);

const { chromium } = require("playwright-core");
const browser = await chromium.launch({
  executablePath: process.env.ZORVI_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--js-flags=--expose-gc"],
});
// message sizes by power of two, "4K:12" meaning 12 messages of 4 KiB up to 8 KiB less one byte
const sizes = (h) =>
  Object.entries(h ?? {})
    .sort((a, b) => a[0] - b[0])
    .map(([k, n]) => `${k < 10 ? 2 ** k : `${2 ** (k - 10)}K`}:${n}`)
    .join(" ");
const load = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);
const rows = [];
let failed = false;
try {
  const page = await (await browser.newContext({ viewport: { width: 1000, height: 640 } })).newPage();
  await page.goto(url + "index.html");
  await page.waitForFunction(() => window.bench);
  const want = BYTES + "\x18\r\nZORVIFLOODEND\r\n".length;
  const sys = await browser.newBrowserCDPSession();
  // CPU seconds of the page's renderer process: the page's own cost, which the machine's load moves far less than its speed
  const rendererCpu = async () =>
    (await sys.send("SystemInfo.getProcessInfo")).processInfo.filter((p) => p.type === "renderer").reduce((n, p) => n + p.cpuTime, 0);
  const side = async (which, size) => {
    await page.evaluate(() => window.gc?.());
    const c0 = await rendererCpu();
    const r =
      which === "stream" || which === "sink"
        ? await page.evaluate(([w, h, n]) => window.bench[w](h, n), [which, target, BYTES])
        : await page.evaluate(([w, c, rr]) => window.bench[w](c, rr), [which, size.cols, size.rows]);
    r.cpu = (await rendererCpu()) - c0;
    if (r.bytes !== want) throw new Error(`${which}: ${r.bytes} bytes processed, ${want} expected`);
    return r;
  };
  // warm-up, and the frames the first direct runs replay
  const ref = await side("stream");
  // PACED=1: the app's view fed the same frames one at a time, each after the last was processed (no socket)
  if (process.env.PACED) {
    for (let i = 0; i < RUNS; i++) {
      const c0 = await rendererCpu();
      const m = await side("paced", ref);
      const c1 = await rendererCpu();
      const v = await side("view", ref);
      const c2 = await rendererCpu();
      console.log(`paced ${(BYTES / 1e3 / m.ms).toFixed(1)} MB/s cpu ${(c1 - c0).toFixed(2)}; view ${(BYTES / 1e3 / v.ms).toFixed(1)} MB/s cpu ${(c2 - c1).toFixed(2)}`);
    }
  }
  // SINK=1: the stream received and acknowledged on arrival, drawn nowhere: what the source gives this page
  if (process.env.SINK) {
    for (let i = 0; i < RUNS; i++) {
      const c0 = await rendererCpu();
      const m = await page.evaluate(([h, n]) => window.bench.sink(h, n), [target, BYTES]);
      const c1 = await rendererCpu();
      const s = await side("stream");
      const c2 = await rendererCpu();
      console.log(`sink ${(BYTES / 1e3 / m.ms).toFixed(1)} MB/s cpu ${(c1 - c0).toFixed(2)} (${m.messages} messages, sizes ${sizes(m.sizes)}); app stream ${(BYTES / 1e3 / s.ms).toFixed(1)} MB/s cpu ${(c2 - c1).toFixed(2)} (load ${load()})`);
    }
  }
  // MINIMAL=1: the app's stream against the least client on the same stream, as a floor
  if (process.env.MINIMAL) {
    for (let i = 0; i < RUNS; i++) {
      const c0 = await rendererCpu();
      const m = await page.evaluate(([h, n]) => window.bench.minimal(h, n), [target, BYTES]);
      const c1 = await rendererCpu();
      const s = await side("stream");
      const c2 = await rendererCpu();
      console.log(`minimal ${(BYTES / 1e3 / m.ms).toFixed(1)} MB/s cpu ${(c1 - c0).toFixed(2)}; app stream ${(BYTES / 1e3 / s.ms).toFixed(1)} MB/s cpu ${(c2 - c1).toFixed(2)}`);
    }
  }
  // PROFILE=1: where the renderer's main thread spends its time on each side: trace events by
  // self time (a nested event's time counted once, in the innermost), then JavaScript by function
  if (process.env.PROFILE) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    for (const w of process.env.SINK ? ["sink", "stream", "view"] : ["stream", "view"]) {
      await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8.execute", "toplevel"] });
      await side(w, ref);
      const trace = JSON.parse((await browser.stopTracing()).toString());
      const main = new Set(trace.traceEvents.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
      const events = trace.traceEvents.filter((e) => e.ph === "X" && e.dur && main.has(`${e.pid}:${e.tid}`)).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
      const by = new Map();
      const stack = [];
      const add = (name, ms, n) => by.set(name, (by.get(name) ?? [0, 0]).map((v, i) => v + (i ? n : ms)));
      for (const e of events) {
        while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
        if (stack.length) add(stack.at(-1).name, -e.dur / 1000, 0);
        add(e.name, e.dur / 1000, 1);
        stack.push(e);
      }
      console.log(`trace ${w}, renderer main thread, self time:`);
      for (const [k, [ms, n]] of [...by].sort((a, b) => b[1][0] - a[1][0]).slice(0, 20)) console.log(`  ${ms.toFixed(0).padStart(7)} ms ${String(n).padStart(7)}x  ${k}`);
      await cdp.send("Profiler.start");
      await side(w, ref);
      const { profile } = await cdp.send("Profiler.stop");
      const fn = new Map();
      const dt = (profile.endTime - profile.startTime) / 1000 / Math.max(1, profile.samples.length);
      for (const n of profile.nodes) {
        const c = n.callFrame;
        const k = `${c.functionName || "(anonymous)"} ${c.url.split("/").pop()}:${c.lineNumber}`;
        fn.set(k, (fn.get(k) ?? 0) + (n.hitCount ?? 0) * dt);
      }
      console.log(`javascript ${w}, self time:`);
      for (const [k, ms] of [...fn].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${ms.toFixed(0).padStart(7)} ms  ${k}`);
    }
  }
  if (!ref.screen.includes("ZORVIFLOODEND")) throw new Error(`the stream ended without its marker:\n${ref.screen}`);
  for (let i = 0; i < RUNS; i++) {
    const l0 = load();
    const order = i % 2 === 0 ? ["stream", "view", "bare"] : ["bare", "view", "stream"];
    const got = {};
    for (const w of order) got[w] = await side(w, ref);
    for (const w of order)
      if (got[w].screen !== ref.screen) throw new Error(`${w} ended on another screen:\n${got[w].screen}\n--- expected ---\n${ref.screen}`);
    const row = { order: order[0], load: (l0 + load()) / 2, stream: got.stream.ms, view: got.view.ms, bare: got.bare.ms, acks: got.stream.acks, starved: got.stream.starved,
      cpu: { stream: got.stream.cpu, view: got.view.cpu, bare: got.bare.cpu } };
    rows.push(row);
    const mbs = (ms) => (BYTES / 1e3 / ms).toFixed(1);
    console.log(
      `run ${i + 1} (${order[0]} first, load ${row.load.toFixed(1)}): stream ${mbs(row.stream)} MB/s (${got.stream.messages} messages, ${got.stream.renders} renders, ${row.acks} acks, waiting ${(100 * row.starved).toFixed(0)} %), ` +
        `app view ${mbs(row.view)} MB/s (${got.view.renders} renders), bare xterm.js ${mbs(row.bare)} MB/s (${got.bare.renders} renders); stream/view ${(row.view / row.stream).toFixed(2)}, view/bare time ${(row.view / row.bare).toFixed(2)}; ` +
        `renderer CPU s stream ${row.cpu.stream.toFixed(2)}, view ${row.cpu.view.toFixed(2)}, bare ${row.cpu.bare.toFixed(2)}; stream message sizes ${sizes(got.stream.sizes)}`,
    );
  }
} finally {
  await browser.close();
  host.stdin.end();
  await new Promise((r) => host.once("exit", r));
  rmSync(out, { recursive: true, force: true });
}

const fmt = (s, d = 2) => `${s.min.toFixed(d)} / ${s.median.toFixed(d)} / ${s.max.toFixed(d)}`;
const mb = (xs) => stats(xs.map((ms) => BYTES / 1e3 / ms));
const throughput = stats(rows.map((r) => r.view / r.stream));
const viewCost = stats(rows.map((r) => r.view / r.bare));
const loads = stats(rows.map((r) => r.load));
const starved = stats(rows.map((r) => 100 * r.starved));
console.log(`\n${BYTES / 1e6} MB per side, ${RUNS} runs, order alternated, load ${fmt(loads, 1)} (min / median / max)`);
console.log(`  MB/s  stream ${fmt(mb(rows.map((r) => r.stream)), 1)} | app view ${fmt(mb(rows.map((r) => r.view)), 1)} | bare xterm.js ${fmt(mb(rows.map((r) => r.bare)), 1)}`);
console.log(`  stream: page waiting with all output processed ${fmt(starved, 0)} % of the run`);
console.log(`  stream / app view throughput ${fmt(throughput)} (goal >= ${STREAM_GOAL} at the median: ${throughput.median >= STREAM_GOAL ? "met" : "NOT met"})`);
console.log(`  app view / bare xterm.js time ${fmt(viewCost)} (goal <= ${VIEW_GOAL} at the median: ${viewCost.median <= VIEW_GOAL ? "met" : "NOT met"})`);
const cpuRatio = (a, b) => stats(rows.map((r) => r.cpu[a] / r.cpu[b]));
console.log(`  renderer CPU per byte, stream / app view ${fmt(cpuRatio("stream", "view"))}; app view / bare ${fmt(cpuRatio("view", "bare"))}`);
if (throughput.median < STREAM_GOAL || viewCost.median > VIEW_GOAL) failed = true;
process.exit(failed ? 2 : 0);
