// Local echo of sent chat messages until the transcript shows them.

export const ECHO_WINDOW_MS = 15_000;

/** Canonical text for comparing a sent message with a transcript entry. */
export function normalizeEchoText(text: string): string {
  return text
    .replace(/<pasted_content(?:\s[^>]*)?>([\s\S]*?)<\/pasted_content>/g, "$1")
    .replace(/\[image #\d+\]/gi, "")
    .replace(/[\u2018\u2019\u201a\u201b\u2032]/g, "'")
    .replace(/[\u201c\u201d\u201e\u201f\u2033]/g, '"')
    .replace(/[\u2013\u2014]/g, "-")
    .replace(/\u2026/g, "...")
    .replace(/\s+/g, " ")
    .trim();
}

export interface LocalEcho {
  id: number;
  text: string;
  at: number;
}

/** Pending local echoes of one conversation. */
export class EchoBook {
  private echoes: LocalEcho[] = [];
  // Transcript messages are kept as they came and put in canonical form only
  // when compared: a chat opened on a long history hands over every message.
  private seen: { text: string; key?: string; at: number }[] = [];
  private nextId = 1;

  list(): readonly LocalEcho[] {
    return this.echoes;
  }

  /** After a successful send; returns the echo, or null when the transcript already has it. */
  sent(text: string, now: number): LocalEcho | null {
    const key = normalizeEchoText(text);
    this.seen = this.seen.filter((s) => now - s.at <= ECHO_WINDOW_MS);
    if (this.seen.some((s) => (s.key ??= normalizeEchoText(s.text)) === key)) return null;
    const e = { id: this.nextId++, text, at: now };
    this.echoes.push(e);
    return e;
  }

  /** A user message arrived in the transcript (at its own time, else now). */
  arrived(text: string, at: number): void {
    this.seen.push({ text, at });
    if (this.echoes.length === 0) return;
    const key = normalizeEchoText(text);
    for (let i = this.echoes.length - 1; i >= 0; i--) {
      if (normalizeEchoText(this.echoes[i]!.text) === key) {
        this.echoes.splice(i, 1);
        break;
      }
    }
    this.echoes = this.echoes.filter((e) => e.at >= at - ECHO_WINDOW_MS);
  }
}
