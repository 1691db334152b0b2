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

/** Frames of the last stream run after its "go" key, as they arrived. */
let frames: Uint8Array[] = [];
let framesSum = 0;

/** FNV-1a over the frames: the replays share the stream's buffers, so a terminal that changed one would show here. */
function checksum(fs: Uint8Array[]): number {
  let h = 0x811c9dc5;
  for (const f of fs) for (let i = 0; i < f.length; i++) h = Math.imul(h ^ f[i]!, 0x01000193);
  return h >>> 0;
}

/** After a replay, outside its timing: the frames must be as the stream left them. */
function unchanged(): void {
  if (checksum(frames) !== framesSum) throw new Error("a terminal changed the frames it was given");
}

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
  sizes?: Sizes;
}

/** Message sizes by power of two: key k counts messages of 2^k up to 2^(k+1)-1 bytes. */
export type Sizes = Record<number, number>;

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
  // the end is seen in the write callback that completes it, as the app itself learns it, not by polling
  let processedCheck = () => {};
  const table = new Attachments({
    socket: tapped,
    createTerm: async () => {
      await document.fonts?.ready;
      const v = createXterm(prefs, { desktop: false, openLink: () => undefined });
      const write = v.write.bind(v);
      v.write = (d, done) =>
        write(d, () => {
          done?.();
          processedCheck();
        });
      return v;
    },
    tabExists: () => true,
  });
  const a: Attachment = await table.acquire({ tabId: "bench", host, mux: "herdr", muxSession: `lines:${flood}`, hideHerdrSidebar: false });
  (a.term as XtermView).mount(slot);
  a.sendResize();
  await processed((f) => (processedCheck = f), () => a.status === "live" && a.processedBytes >= ready);
  const base = a.processedBytes;
  const want = base + flood + "\x18\r\nZORVIFLOODEND\r\n".length;
  // references to the frames the socket made, not copies: the emulator only reads what it is given
  const got: Uint8Array[] = [];
  const s = sock as unknown as WebSocket;
  let t0 = 0;
  let received = base;
  let parsedAt = 0;
  let waited = 0;
  const v = a.term as XtermView;
  const parsed = v.term.onWriteParsed(() => (parsedAt = performance.now()));
  let renders = 0;
  const sizes: Sizes = {};
  const rendered = v.term.onRender(() => renders++);
  s.addEventListener("message", (ev) => {
    if (!(ev.data instanceof ArrayBuffer)) return;
    const now = performance.now();
    if (t0 === 0) t0 = now;
    else if (a.processedBytes === received) waited += now - Math.max(parsedAt, t0);
    const n = ev.data.byteLength;
    received += n;
    const k = 31 - Math.clz32(n);
    sizes[k] = (sizes[k] ?? 0) + 1;
    got.push(new Uint8Array(ev.data));
  });
  acks = 0;
  a.input("g");
  await processed((f) => (processedCheck = f), () => a.processedBytes >= want);
  await frame();
  const ms = performance.now() - t0;
  parsed.dispose();
  rendered.dispose();
  const r = { ms, bytes: a.processedBytes - base, screen: screenText(v.term.buffer.active, v.rows), cols: v.cols, rows: v.rows, acks, starved: waited / ms, renders, messages: got.length, sizes };
  table.disposeAll();
  frames = got;
  framesSum = checksum(frames);
  return r;
}

/** Settles when `cond` holds, tested now and after each write the attachment's emulator finishes. */
function processed(hook: (check: () => void) => void, cond: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    const check = () => {
      if (!cond()) return;
      hook(() => {});
      resolve();
    };
    hook(check);
    check();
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
  let renders = 0;
  const rendered = v.term.onRender(() => renders++);
  const ms = await replay(v);
  rendered.dispose();
  unchanged();
  const r = { ms, bytes: frames.reduce((n, f) => n + f.byteLength, 0), screen: screenText(v.term.buffer.active, rows), cols, rows, renders };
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
  let renders = 0;
  const rendered = t.onRender(() => renders++);
  const ms = await replay(t);
  rendered.dispose();
  unchanged();
  const r = { ms, bytes: frames.reduce((n, f) => n + f.byteLength, 0), screen: screenText(t.buffer.active, rows), cols, rows, renders };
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
  let messages = 0;
  const sizes: Sizes = {};
  await new Promise<void>((r) => (ws.onopen = () => r()));
  ws.send(JSON.stringify({ type: "ack", bytes: 0 }));
  const want = 7 + flood + "\x18\r\nZORVIFLOODEND\r\n".length;
  await new Promise<void>((done) => {
    ws.onmessage = (ev) => {
      const n = (ev.data as ArrayBuffer).byteLength;
      if (got >= 7) {
        if (t0 === 0) t0 = performance.now();
        messages++;
        const k = 31 - Math.clz32(n);
        sizes[k] = (sizes[k] ?? 0) + 1;
      }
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
  return { ms, bytes: got - 7, screen: "", cols: 0, rows: 0, messages, sizes };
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
