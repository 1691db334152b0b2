// Acknowledgement of processed output: the server holds output back once
// too much is unacknowledged, so only bytes the terminal has already
// processed count, batched by size or by time.

export const ACK_AT_ONCE = 65_536;
export const ACK_DELAY_MS = 250;

export class AckTracker {
  private processed = 0;
  private acked = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly sendAck: (bytes: number) => void,
    private readonly canSend: () => boolean,
  ) {}

  get total(): number {
    return this.processed;
  }

  /** The terminal finished processing `bytes` more bytes of output. */
  processedBytes(bytes: number): void {
    this.processed += bytes;
    if (this.processed - this.acked >= ACK_AT_ONCE) this.flush();
    else if (!this.timer) this.timer = setTimeout(() => this.flush(), ACK_DELAY_MS);
  }

  flush(): void {
    this.stop();
    if (this.processed === this.acked || !this.canSend()) return;
    this.acked = this.processed;
    this.sendAck(this.processed);
  }

  stop(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

export function utf8Length(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}
