import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Attachment } from "./attachment";
import { FLOOD_BYTES, FLOOD_WRITE_MS, OutputQueue } from "./output";
import { ClosingSockets } from "./socket";
import type { AttachTarget } from "./target";
import { FakeTerm, SocketLog } from "./testFakes";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const bytes = (n: number, fill = 0x61) => new Uint8Array(n).fill(fill);
const text = (w: Uint8Array | string) => (typeof w === "string" ? w : new TextDecoder().decode(w));

function queue() {
  const term = new FakeTerm();
  term.autoProcess = false;
  const processed: number[] = [];
  const q = new OutputQueue(term, (n) => processed.push(n), () => Date.now());
  return { term, q, processed };
}

describe("output into the emulator", () => {
  it("small output after a pause is written at once, each piece as it comes", () => {
    const { term, q, processed } = queue();
    q.push(bytes(3), 3);
    expect(term.written).toHaveLength(1);
    term.process();
    vi.advanceTimersByTime(5);
    q.push("x", 1);
    expect(term.written).toHaveLength(2);
    term.process();
    expect(processed).toEqual([3, 1]);
  });

  it("a flood is gathered while a write is in flight and handed over as one write per interval, in order", () => {
    const { term, q, processed } = queue();
    const frames = Array.from({ length: 12 }, (_, i) => bytes(FLOOD_BYTES, 0x41 + i));
    q.push(frames[0]!, FLOOD_BYTES);
    for (const f of frames.slice(1, 6)) q.push(f, FLOOD_BYTES);
    // one write in flight: the rest waits for it
    expect(term.written).toHaveLength(1);
    term.process();
    // done, but a large write went less than the interval ago
    expect(term.written).toHaveLength(1);
    vi.advanceTimersByTime(FLOOD_WRITE_MS - 1);
    expect(term.written).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(term.written).toHaveLength(2);
    expect(term.written[1]).toHaveLength(5 * FLOOD_BYTES);
    for (const f of frames.slice(6)) q.push(f, FLOOD_BYTES);
    term.process();
    vi.advanceTimersByTime(FLOOD_WRITE_MS);
    term.process();
    expect(term.written).toHaveLength(3);
    expect(term.seen.map(text).join("")).toBe(frames.map(text).join(""));
    expect(processed).toEqual([FLOOD_BYTES, 5 * FLOOD_BYTES, 6 * FLOOD_BYTES]);
  });

  it("text frames, callbacks and our own lines keep their place among the frames", () => {
    const { term, q, processed } = queue();
    const seen: number[] = [];
    q.push(bytes(FLOOD_BYTES), FLOOD_BYTES);
    q.push(bytes(2, 0x62), 2);
    q.push("é!", 3);
    // runs when everything before it is processed, nothing after it
    q.after(() => seen.push(processed.reduce((a, b) => a + b, 0)));
    q.push("\r\nnote\r\n", 0);
    q.push(bytes(1, 0x63), 1);
    term.process();
    vi.advanceTimersByTime(FLOOD_WRITE_MS);
    term.process();
    expect(term.seen.map(text).join("")).toBe("a".repeat(FLOOD_BYTES) + "bbé!\r\nnote\r\nc");
    expect(seen).toEqual([FLOOD_BYTES + 5]);
    // our own line counts for nothing: only output the server sent is acknowledged
    expect(processed.reduce((a, b) => a + b, 0)).toBe(FLOOD_BYTES + 6);
  });

  it("gathered frames share one join buffer, never while a write still holds it", () => {
    const { term, q } = queue();
    const frame = (c: string) => bytes(FLOOD_BYTES, c.charCodeAt(0));
    q.push(frame("0"), FLOOD_BYTES);
    // two joins in one hand-over, a text frame between them: both are in flight at once
    for (const f of [frame("a"), frame("b"), "t", frame("c"), frame("d")]) q.push(f, f.length);
    term.process();
    vi.advanceTimersByTime(FLOOD_WRITE_MS);
    expect(term.written).toHaveLength(4);
    term.process();
    // the next flood write reuses the first join's buffer, processed by now
    for (const f of [frame("e"), frame("f")]) q.push(f, f.length);
    vi.advanceTimersByTime(FLOOD_WRITE_MS);
    term.process();
    const w = term.written as Uint8Array[];
    expect(w[4]!.buffer).toBe(w[1]!.buffer);
    const s = (c: string) => c.repeat(FLOOD_BYTES);
    expect(term.seen.map(text)).toEqual([s("0"), s("a") + s("b"), "t", s("c") + s("d"), s("e") + s("f")]);
  });

  it("stopping drops what was not written yet", () => {
    const { term, q } = queue();
    q.push(bytes(FLOOD_BYTES), FLOOD_BYTES);
    q.push(bytes(5), 5);
    q.stop();
    term.process();
    vi.advanceTimersByTime(FLOOD_WRITE_MS);
    q.push(bytes(5), 5);
    expect(term.written).toHaveLength(1);
  });
});

describe("a flood through an attachment", () => {
  const target: AttachTarget = { tabId: "|", host: "", mux: "herdr", hideHerdrSidebar: false };
  /** An open attachment whose emulator processes its writes only when told to. */
  const openAttachment = () => {
    const sockets = new SocketLog();
    const term = new FakeTerm();
    term.autoProcess = false;
    const a = new Attachment(target, term, { socket: sockets.make, closing: new ClosingSockets(), location: { protocol: "http:", host: "h:1" } });
    a.connect();
    const s = sockets.last;
    s.open();
    return { a, term, s };
  };

  it("acknowledges by the batches the emulator processed, at 64 KiB at once, nothing lost or reordered", () => {
    const { term, s } = openAttachment();
    const sent: number[] = [];
    let total = 0;
    for (let i = 0; i < 40; i++) {
      const n = 10_000 + i;
      s.receive(bytes(n, 0x30 + (i % 10)).buffer);
      sent.push(n);
      total += n;
      // the emulator works through what it has every few frames
      if (i % 4 === 3) {
        term.process();
        vi.advanceTimersByTime(10);
      }
    }
    for (let i = 0; i < 5; i++) {
      term.process();
      vi.advanceTimersByTime(FLOOD_WRITE_MS);
    }
    term.process();
    vi.advanceTimersByTime(250);
    const acks = s.ofType("ack").map((m) => m.bytes as number);
    expect(acks.at(-1)).toBe(total);
    expect(acks).toEqual([...acks].sort((x, y) => x - y));
    // far fewer writes than frames, and the bytes in the order sent
    expect(term.written.length).toBeLessThan(20);
    expect(term.text()).toBe(sent.map((n, i) => String.fromCharCode(0x30 + (i % 10)).repeat(n)).join(""));
    // every acknowledgement but the timed last one covered at least 64 KiB more
    for (let i = 2; i < acks.length - 1; i++) expect(acks[i]! - acks[i - 1]!).toBeGreaterThanOrEqual(65_536);
  });

  it("output received before the close is still drawn, then the cursor is hidden", () => {
    const { a, term, s } = openAttachment();
    s.receive(bytes(FLOOD_BYTES).buffer);
    s.receive(new TextEncoder().encode("last").buffer);
    s.closed("bye");
    term.process();
    vi.advanceTimersByTime(FLOOD_WRITE_MS);
    term.process();
    expect(term.text()).toBe("a".repeat(FLOOD_BYTES) + "last\r\n\x1b[2mbye\x1b[0m\r\n\x1b[?25l");
    expect(a.status).toBe("closed");
  });
});
