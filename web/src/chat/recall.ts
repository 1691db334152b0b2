// Walking back through sent messages from the composer, shell-history style.
export class SentRecall {
  private index: number;
  private stash = "";

  constructor(private readonly sent: readonly string[]) {
    this.index = sent.length;
  }

  /** Older message, or null when there is none (the composer keeps its text). */
  older(current: string): string | null {
    if (this.index === 0) return null;
    if (this.index === this.sent.length) this.stash = current;
    this.index--;
    return this.sent[this.index]!;
  }

  /** Newer message; past the newest, the text typed before recalling. */
  newer(): string | null {
    if (this.index >= this.sent.length) return null;
    this.index++;
    return this.index === this.sent.length ? this.stash : this.sent[this.index]!;
  }
}
