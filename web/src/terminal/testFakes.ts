// Fakes of the emulator and the socket for the terminal tests.
import type { TermLike } from "./attachment";
import type { PtySocket } from "./socket";

export class FakeTerm implements TermLike {
  cols = 80;
  rows = 24;
  fits = { cols: 100, rows: 30 };
  written: Array<Uint8Array | string> = [];
  /** Each write's bytes as they were when the emulator processed it (a caller may reuse a buffer after its callback). */
  seen: Array<Uint8Array | string> = [];
  resizes: Array<[number, number]> = [];
  clears = 0;
  focused = 0;
  disposed = false;
  /** Emulator work still queued: `done` callbacks run on `process()`. */
  private pending: Array<{ data: Uint8Array | string; done?: () => void }> = [];
  autoProcess = true;

  write(data: Uint8Array | string, done?: () => void): void {
    this.written.push(data);
    this.pending.push({ data, done });
    if (this.autoProcess) this.process();
  }
  /** Like the emulator's write loop: output written from a callback is processed in the same pass. */
  process(): void {
    while (this.pending.length > 0) {
      const p = this.pending;
      this.pending = [];
      for (const w of p) {
        this.seen.push(typeof w.data === "string" ? w.data : w.data.slice());
        w.done?.();
      }
    }
  }
  resize(cols: number, rows: number): void {
    this.cols = cols;
    this.rows = rows;
    this.resizes.push([cols, rows]);
  }
  clear(): void {
    this.clears++;
  }
  focus(): void {
    this.focused++;
  }
  dispose(): void {
    this.disposed = true;
  }
  fit(): void {
    this.cols = this.fits.cols;
    this.rows = this.fits.rows;
  }
  fitSize() {
    return { ...this.fits };
  }
  /** All output the emulator has processed, in order. */
  text(): string {
    return this.seen.map((w) => (typeof w === "string" ? w : new TextDecoder().decode(w))).join("");
  }
}

export class FakeSocket implements PtySocket {
  readyState = 0;
  binaryType = "blob";
  sent: Array<Record<string, unknown>> = [];
  onopen: PtySocket["onopen"] = null;
  onclose: PtySocket["onclose"] = null;
  onerror: PtySocket["onerror"] = null;
  onmessage: PtySocket["onmessage"] = null;
  constructor(readonly url: string) {}
  send(d: string): void {
    this.sent.push(JSON.parse(d) as Record<string, unknown>);
  }
  close(): void {
    if (this.readyState < 2) this.readyState = 2;
  }
  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }
  /** The server's side of the close handshake. */
  closed(reason = ""): void {
    this.readyState = 3;
    this.onclose?.({ code: 1000, reason });
  }
  receive(data: ArrayBuffer | string): void {
    this.onmessage?.({ data });
  }
  get query(): Record<string, string> {
    return Object.fromEntries(new URL(this.url).searchParams);
  }
  ofType(type: string) {
    return this.sent.filter((m) => m.type === type);
  }
}

export class SocketLog {
  all: FakeSocket[] = [];
  make = (url: string) => {
    const s = new FakeSocket(url);
    this.all.push(s);
    return s;
  };
  get last(): FakeSocket {
    return this.all[this.all.length - 1]!;
  }
  /** Sockets not yet fully closed. */
  get notClosed(): FakeSocket[] {
    return this.all.filter((s) => s.readyState < 3);
  }
}
