// Output on its way into the emulator. A frame that comes after a pause is
// written at once, so a key's echo or a prompt never waits. In a flood each
// frame written on its own lets the emulator finish, the page go idle and
// the browser draw the whole terminal again, many times per second; so
// while output floods in, frames are gathered and handed over as one write
// at most every FLOOD_WRITE_MS, one write in flight at a time.

export const FLOOD_WRITE_MS = 40;
/** A write this large means output is flooding in (larger than a key's echo or a redrawn screen). */
export const FLOOD_BYTES = 16_384;

export interface OutputSink {
  write(data: Uint8Array | string, done?: () => void): void;
}

const SCRATCH_MIN = 65_536;

type Item = { data: Uint8Array | string; bytes: number } | { after: () => void };

export class OutputQueue {
  private gathered: Item[] = [];
  private inFlight = 0;
  private lastAt = -Infinity;
  private lastBytes = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;
  /**
   * Gathered frames are joined here, not into a fresh buffer per write: a
   * flood's writes are large, and a new one each time costs the page its
   * allocation, first-touch page faults and the collector's work to free it.
   * The emulator is done with a write's bytes once its callback has run,
   * and only one write at a time may use this buffer.
   */
  private scratch: Uint8Array | null = null;
  private scratchBusy = false;

  constructor(
    private readonly term: OutputSink,
    /** The emulator has processed this many more bytes of counted output. */
    private readonly processed: (bytes: number) => void,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** Output of the stream, counted by `bytes` once processed. */
  push(data: Uint8Array | string, bytes: number): void {
    if (this.stopped) return;
    this.gathered.push({ data, bytes });
    this.pump();
  }

  /** Runs `fn` once everything pushed before has been processed. */
  after(fn: () => void): void {
    if (this.stopped) return;
    this.gathered.push({ after: fn });
    this.pump();
  }

  /** Drops what has not been written yet (the terminal is cleared or gone). */
  stop(): void {
    this.stopped = true;
    this.gathered = [];
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.scratch = null;
  }

  private pump(): void {
    if (this.inFlight > 0 || this.timer || this.stopped || this.gathered.length === 0) return;
    const wait = this.lastBytes >= FLOOD_BYTES ? this.lastAt + FLOOD_WRITE_MS - this.now() : 0;
    if (wait > 0) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.pump();
      }, wait);
      return;
    }
    this.writeGathered();
  }

  private writeGathered(): void {
    const items = this.gathered;
    this.gathered = [];
    this.lastAt = this.now();
    this.lastBytes = 0;
    // consecutive frames of one kind become one write; callbacks keep their place
    let i = 0;
    while (i < items.length) {
      const it = items[i]!;
      if ("after" in it) {
        this.send("", 0, it.after);
        i++;
        continue;
      }
      let j = i + 1;
      let bytes = it.bytes;
      const binary = typeof it.data !== "string";
      while (j < items.length) {
        const next = items[j]!;
        if ("after" in next || (typeof next.data !== "string") !== binary) break;
        bytes += next.bytes;
        j++;
      }
      this.lastBytes += bytes;
      if (j - i === 1) this.send(it.data, bytes);
      else if (!binary) this.send(items.slice(i, j).map((x) => (x as { data: string }).data).join(""), bytes);
      else this.sendJoined(items, i, j);
      i = j;
    }
  }

  private sendJoined(items: Item[], from: number, to: number): void {
    let size = 0;
    for (let k = from; k < to; k++) size += (items[k] as { data: Uint8Array }).data.byteLength;
    let out: Uint8Array;
    const own = !this.scratchBusy;
    if (own) {
      if (!this.scratch || this.scratch.byteLength < size) {
        let cap = SCRATCH_MIN;
        while (cap < size) cap *= 2;
        this.scratch = new Uint8Array(cap);
      }
      out = this.scratch.subarray(0, size);
      this.scratchBusy = true;
    } else {
      out = new Uint8Array(size);
    }
    let at = 0;
    let bytes = 0;
    for (let k = from; k < to; k++) {
      const it = items[k] as { data: Uint8Array; bytes: number };
      out.set(it.data, at);
      at += it.data.byteLength;
      bytes += it.bytes;
    }
    this.send(out, bytes, own ? () => (this.scratchBusy = false) : undefined);
  }

  private send(data: Uint8Array | string, bytes: number, then?: () => void): void {
    this.inFlight++;
    this.term.write(data, () => {
      this.inFlight--;
      if (bytes > 0) this.processed(bytes);
      then?.();
      this.pump();
    });
  }
}
