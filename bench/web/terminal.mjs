// Terminal throughput in Chromium: 50 MB of output through the stand-in's
// terminal stream into the session page's terminal (socket, acknowledgement,
// flow control), against the same bytes written straight into an xterm.js
// terminal of the same size in the same page. Both use the DOM renderer.
// Run from web/: `node ../bench/web/terminal.mjs` (builds first; NO_BUILD=1 skips).
import { spawnSync } from "node:child_process";
import { startChromium, startStandIn, stats, web } from "./standin.mjs";

const BYTES = Number(process.env.BYTES ?? 50_000_000);
const RUNS = Number(process.env.RUNS ?? 5);
const HOLD = 1 << 20;
// the server holds output only once more than 1 MiB is unacknowledged, so
// one batch (up to 64 KiB plus a 16 KiB read) may pass the line
const MAX_BATCH = 65_536 + 16_384;

if (process.env.NO_BUILD !== "1") {
  const b = spawnSync("npx", ["vite", "build", "--logLevel", "error"], { cwd: web, stdio: "inherit" });
  if (b.status !== 0) process.exit(1);
}

const sd = await startStandIn();
const browser = await startChromium();
const prefs = JSON.stringify({ renderer: "dom" });

async function openPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(sd.base + "/favicon.svg");
  await page.evaluate((p) => localStorage.setItem("zorvi.terminal.prefs", p), prefs);
  return { context, page };
}

// every line of the flood is a prefix of this one (lines wrap in narrow terminals)
const floodLine = Array.from({ length: 78 }, (_, i) => String.fromCharCode(0x21 + (i % 90))).join("");
const lastLines = new Set();

async function throughSocket() {
  await sd.post("/test/pty", { reset: true, flood: BYTES });
  const { context, page } = await openPage();
  await page.goto(sd.base + "/session/main?view=term&node=api%3A2");
  const r = await page.evaluate(
    (n) =>
      new Promise((done) => {
        let t0 = 0;
        const tick = setInterval(() => {
          const a = [...(window.__zorviTerminals?.live ?? [])].find((x) => !x.disposed);
          if (!a) return;
          if (!t0 && a.status === "live") t0 = performance.now();
          if (a.processedBytes >= n) {
            clearInterval(tick);
            const buf = a.term.term.buffer.active;
            let last = "";
            for (let i = buf.length - 1; i >= 0 && !last; i--) last = buf.getLine(i)?.translateToString(true) ?? "";
            done({ ms: performance.now() - t0, processed: a.processedBytes, last });
          }
        }, 5);
      }),
    BYTES,
  );
  const st = await (await fetch(sd.base + "/test/pty")).json();
  await context.close();
  const s = st.streams[0];
  lastLines.add(r.last);
  if (r.processed !== BYTES || s.sent !== BYTES || !r.last || !floodLine.includes(r.last))
    throw new Error(`socket run wrong: processed ${r.processed}, sent ${s.sent}, last line ${JSON.stringify(r.last)}`);
  return { ms: r.ms, maxUnacked: s.max_unacked };
}

async function direct() {
  await sd.post("/test/pty", { reset: true, flood: 0, close_reason: "" });
  const { context, page } = await openPage();
  await page.goto(sd.base + "/session/main?view=term&node=api%3A2");
  await page.waitForFunction(() => [...(window.__zorviTerminals?.live ?? [])].some((a) => !a.disposed && a.term.element.isConnected));
  const r = await page.evaluate(
    (n) =>
      new Promise((done) => {
        const a = [...window.__zorviTerminals.live].find((x) => !x.disposed);
        const app = a.term.term;
        const host = a.term.element;
        const box = document.createElement("div");
        box.style.cssText = `position:absolute;inset:0;background:#000;z-index:5`;
        host.parentElement.style.position = "relative";
        host.parentElement.appendChild(box);
        const T = app.constructor;
        const t = new T({ cols: app.cols, rows: app.rows, scrollback: 5000, fontFamily: app.options.fontFamily, fontSize: app.options.fontSize });
        t.open(box);
        // the stand-in's flood, byte for byte, in 64 KiB writes
        const line = new Uint8Array(80);
        for (let i = 0; i < 78; i++) line[i] = 0x21 + (i % 90);
        line[78] = 13;
        line[79] = 10;
        const block = new Uint8Array(16384 * 5);
        for (let i = 0; i < block.length; i++) block[i] = line[i % 80];
        // pieces of 16 KiB restart the line pattern like the stand-in's generator
        const piece = block.subarray(0, 16384);
        const t0 = performance.now();
        let sent = 0;
        let processed = 0;
        const write = () => {
          while (sent < n) {
            const len = Math.min(16384, n - sent);
            const chunk = piece.subarray(0, len);
            sent += len;
            t.write(chunk, () => {
              processed += len;
              if (processed === n) {
                const buf = t.buffer.active;
                let last = "";
                for (let i = buf.length - 1; i >= 0 && !last; i--) last = buf.getLine(i)?.translateToString(true) ?? "";
                done({ ms: performance.now() - t0, processed, last });
              }
            });
          }
        };
        write();
      }),
    BYTES,
  );
  await context.close();
  lastLines.add(r.last);
  if (r.processed !== BYTES || !r.last || !floodLine.includes(r.last)) throw new Error(`direct run wrong: ${JSON.stringify(r)}`);
  return { ms: r.ms };
}

const sock = [];
const dir = [];
const unacked = [];
try {
  for (let i = 0; i < RUNS; i++) {
    const order = i % 2 === 0 ? ["socket", "direct"] : ["direct", "socket"];
    for (const which of order) {
      if (which === "socket") {
        const r = await throughSocket();
        sock.push(r.ms);
        unacked.push(r.maxUnacked);
      } else dir.push((await direct()).ms);
    }
  }
} finally {
  await browser.close();
  sd.stop();
}

if (lastLines.size !== 1) throw new Error(`the two sides ended on different screens: ${JSON.stringify([...lastLines])}`);
const mbps = (ms) => (BYTES / 1e6 / (ms / 1000)).toFixed(1);
const s = stats(sock);
const d = stats(dir);
const u = stats(unacked);
console.log(`terminal throughput, ${BYTES / 1e6} MB, ${RUNS} runs each, order alternated`);
console.log(`  through the stream: min ${s.min.toFixed(0)} ms, median ${s.median.toFixed(0)} ms, max ${s.max.toFixed(0)} ms (median ${mbps(s.median)} MB/s)`);
console.log(`  straight into xterm: min ${d.min.toFixed(0)} ms, median ${d.median.toFixed(0)} ms, max ${d.max.toFixed(0)} ms (median ${mbps(d.median)} MB/s)`);
console.log(`  stream / direct (median): ${(s.median / d.median).toFixed(2)}`);
console.log(`  server's unacknowledged bytes: max over runs ${u.max} (min ${u.min}); limit ${HOLD} + one batch`);
if (u.max > HOLD + MAX_BATCH) {
  console.log("  FAILED: the server held more than 1 MiB (plus one batch) unacknowledged");
  process.exit(2);
}
