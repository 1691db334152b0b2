// The terminal bench's page: the app's own terminal code (attachment table,
// socket, acknowledgement, the emulator view with its add-ons) on a real
// stream, and the same bytes written into the app's view and into a bare
// xterm.js. Driven by bench/web/terminal.mjs through window.bench.
import { Attachments } from "../../../web/src/terminal/attachments";
import { browserSocket, type PtySocket } from "../../../web/src/terminal/socket";
import { createXterm, type XtermView } from "../../../web/src/terminal/xtermView";
import { normalizeTerminalPrefs } from "../../../web/src/terminal/prefs";
import type { Attachment } from "../../../web/src/terminal/attachment";

const prefs = normalizeTerminalPrefs({ renderer: "dom", terminalFont: "system", cursorBlink: false }, "dom");
const slot = document.getElementById("slot")!;
const ready = "ready\r\n".length;

/** Frames of the last stream run after its "go" key, as they arrived: one buffer and where each frame ends. */
let frames: Uint8Array[] = [];

function screenText(lines: { length: number; getLine(i: number): { translateToString(trim: boolean): string } | undefined }, rows: number): string {
  const out: string[] = [];
  for (let i = Math.max(0, lines.length - rows); i < lines.length; i++) out.push(lines.getLine(i)?.translateToString(true) ?? "");
  return out.join("\n");
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

function newView(): XtermView {
  const v = createXterm(prefs, { desktop: false, openLink: () => undefined });
  v.mount(slot);
  v.fit();
  return v;
}

interface Result {
  ms: number;
  bytes: number;
  screen: string;
  cols: number;
  rows: number;
  acks?: number;
  /** Stream only: share of the run the page waited with everything received already processed. */
  starved?: number;
  renders?: number;
  messages?: number;
}

async function stream(host: string, flood: number): Promise<Result> {
  slot.replaceChildren();
  let sock: PtySocket | null = null;
  let acks = 0;
  const tapped = (url: string): PtySocket => {
    const s = browserSocket(url);
    sock = s;
    const send = s.send.bind(s);
    s.send = (d: string) => {
      if (d.includes('"ack"')) acks++;
      send(d);
    };
    return s;
  };
  const table = new Attachments({
    socket: tapped,
    createTerm: async () => {
      await document.fonts?.ready;
      return createXterm(prefs, { desktop: false, openLink: () => undefined });
    },
    tabExists: () => true,
  });
  const a: Attachment = await table.acquire({ tabId: "bench", host, mux: "herdr", muxSession: `lines:${flood}`, hideHerdrSidebar: false });
  (a.term as XtermView).mount(slot);
  a.sendResize();
  await until(() => a.status === "live" && a.processedBytes >= ready);
  const base = a.processedBytes;
  const want = base + flood + "\x18\r\nZORVIFLOODEND\r\n".length;
  // copied into one buffer made beforehand: keeping every frame alive would load the garbage collector
  const copy = new Uint8Array(want - base);
  const ends: number[] = [];
  let copied = 0;
  const s = sock as unknown as WebSocket;
  let t0 = 0;
  let received = base;
  let parsedAt = 0;
  let waited = 0;
  const v = a.term as XtermView;
  const parsed = v.term.onWriteParsed(() => (parsedAt = performance.now()));
  let renders = 0;
  let messages = 0;
  const rendered = v.term.onRender(() => renders++);
  // sees each frame before the attachment does; only keeps a reference
  s.addEventListener("message", (ev) => {
    if (!(ev.data instanceof ArrayBuffer)) return;
    const now = performance.now();
    if (t0 === 0) t0 = now;
    else if (a.processedBytes === received) waited += now - Math.max(parsedAt, t0);
    received += ev.data.byteLength;
    messages++;
    copy.set(new Uint8Array(ev.data), copied);
    copied += ev.data.byteLength;
    ends.push(copied);
  });
  acks = 0;
  a.input("g");
  await until(() => a.processedBytes >= want);
  await frame();
  const ms = performance.now() - t0;
  parsed.dispose();
  rendered.dispose();
  const r = { ms, bytes: a.processedBytes - base, screen: screenText(v.term.buffer.active, v.rows), cols: v.cols, rows: v.rows, acks, starved: waited / ms, renders, messages };
  table.disposeAll();
  frames = ends.map((end, i) => copy.subarray(i === 0 ? 0 : ends[i - 1], end));
  return r;
}

function until(cond: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    const tick = () => (cond() ? resolve() : setTimeout(tick, 2));
    tick();
  });
}

/** Writes the recorded frames, as they came, into a terminal; times until all are processed and drawn. */
async function replay(t: { write(d: Uint8Array, cb?: () => void): void }): Promise<number> {
  await frame();
  const t0 = performance.now();
  await new Promise<void>((done) => {
    for (let i = 0; i < frames.length; i++) t.write(frames[i]!, i === frames.length - 1 ? done : undefined);
  });
  await frame();
  return performance.now() - t0;
}

const READY = new TextEncoder().encode("ready\r\n");

async function view(cols: number, rows: number): Promise<Result> {
  slot.replaceChildren();
  const v = newView();
  v.resize(cols, rows);
  await new Promise<void>((r) => v.write(READY, r));
  const ms = await replay(v);
  const r = { ms, bytes: frames.reduce((n, f) => n + f.byteLength, 0), screen: screenText(v.term.buffer.active, rows), cols, rows };
  v.dispose();
  return r;
}

async function bare(cols: number, rows: number): Promise<Result> {
  slot.replaceChildren();
  // the same xterm.js build the app loads, without the app's add-ons and hooks
  const probe = createXterm(prefs, { desktop: false, openLink: () => undefined });
  const T = probe.term.constructor as new (o: object) => XtermView["term"];
  const fontFamily = probe.term.options.fontFamily;
  probe.dispose();
  const box = document.createElement("div");
  box.style.cssText = "width:100%;height:100%";
  slot.appendChild(box);
  const t = new T({ cols, rows, scrollback: 5000, fontFamily, fontSize: prefs.fontSize, cursorBlink: false });
  t.open(box);
  await new Promise<void>((r) => t.write(READY, r));
  const ms = await replay(t);
  const r = { ms, bytes: frames.reduce((n, f) => n + f.byteLength, 0), screen: screenText(t.buffer.active, rows), cols, rows };
  t.dispose();
  box.remove();
  return r;
}

/** The least a client can do on the same stream: a bare xterm.js, a socket and acknowledgements, none of the app's code. */
async function minimal(host: string, flood: number): Promise<Result> {
  slot.replaceChildren();
  const probe = createXterm(prefs, { desktop: false, openLink: () => undefined });
  const T = probe.term.constructor as new (o: object) => XtermView["term"];
  const fontFamily = probe.term.options.fontFamily;
  probe.dispose();
  const t = new T({ cols: 120, rows: 32, scrollback: 5000, fontFamily, fontSize: prefs.fontSize, cursorBlink: false });
  t.open(slot);
  const q = new URLSearchParams({ mux: "herdr", host, muxSession: `lines:${flood}`, hideSidebar: "false" });
  const ws = new WebSocket(`ws://${location.host}/gateway/v1/pty?${q}`);
  ws.binaryType = "arraybuffer";
  let processed = 0;
  let acked = 0;
  let t0 = 0;
  await new Promise<void>((r) => (ws.onopen = () => r()));
  ws.send(JSON.stringify({ type: "ack", bytes: 0 }));
  ws.send(JSON.stringify({ type: "resize", cols: 120, rows: 32 }));
  let go = false;
  const want = 7 + flood + "\x18\r\nZORVIFLOODEND\r\n".length;
  await new Promise<void>((done) => {
    ws.onmessage = (ev) => {
      const d = new Uint8Array(ev.data as ArrayBuffer);
      if (go && t0 === 0) t0 = performance.now();
      t.write(d, () => {
        processed += d.byteLength;
        if (processed - acked >= 65536) {
          acked = processed;
          ws.send(JSON.stringify({ type: "ack", bytes: processed }));
        }
        if (!go && processed >= 7) {
          go = true;
          ws.send(JSON.stringify({ type: "input", data: "g" }));
        }
        if (processed >= want) done();
      });
    };
  });
  await frame();
  const ms = performance.now() - t0;
  const r = { ms, bytes: processed - 7, screen: screenText(t.buffer.active, 32), cols: 120, rows: 32 };
  ws.close();
  t.dispose();
  return r;
}

/**
 * The source's ceiling in this browser: the same stream received and
 * acknowledged on arrival, drawn nowhere. A terminal cannot be faster.
 */
async function sink(host: string, flood: number): Promise<Result> {
  const q = new URLSearchParams({ mux: "herdr", host, muxSession: `lines:${flood}`, hideSidebar: "false" });
  const ws = new WebSocket(`ws://${location.host}/gateway/v1/pty?${q}`);
  ws.binaryType = "arraybuffer";
  let got = 0;
  let acked = 0;
  let t0 = 0;
  await new Promise<void>((r) => (ws.onopen = () => r()));
  ws.send(JSON.stringify({ type: "ack", bytes: 0 }));
  const want = 7 + flood + "\x18\r\nZORVIFLOODEND\r\n".length;
  await new Promise<void>((done) => {
    ws.onmessage = (ev) => {
      const n = (ev.data as ArrayBuffer).byteLength;
      if (got >= 7 && t0 === 0) t0 = performance.now();
      got += n;
      if (got - acked >= 65536) {
        acked = got;
        ws.send(JSON.stringify({ type: "ack", bytes: got }));
      }
      if (got === 7) ws.send(JSON.stringify({ type: "input", data: "g" }));
      if (got >= want) done();
    };
  });
  const ms = performance.now() - t0;
  ws.close();
  return { ms, bytes: got - 7, screen: "", cols: 0, rows: 0 };
}

/** The app's view fed one frame at a time, the next once the last is processed: a stream's arrival without the socket. */
async function paced(cols: number, rows: number): Promise<Result> {
  slot.replaceChildren();
  const v = newView();
  v.resize(cols, rows);
  await new Promise<void>((r) => v.write(READY, r));
  await frame();
  const t0 = performance.now();
  for (const f of frames) await new Promise<void>((r) => v.write(f, () => setTimeout(r, 0)));
  await frame();
  const ms = performance.now() - t0;
  const r = { ms, bytes: frames.reduce((n, f) => n + f.byteLength, 0), screen: screenText(v.term.buffer.active, rows), cols, rows };
  v.dispose();
  return r;
}

(window as unknown as { bench: object }).bench = { stream, view, bare, minimal, paced, sink };
