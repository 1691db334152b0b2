// Reading a reply aloud after the agent's turn ends: wait for the transcript
// to settle on the agent's text, then read what it said since the user's
// last message.
import type { TranscriptEntry, TranscriptStatus } from "./transcripts";
import { chatItems, type ChatItem } from "./transcriptItems";

export const SETTLE_MS = 600;
export const GIVE_UP_MS = 6_000;

/** The text to read, or null while the last message is not the agent's own text. */
export function replyToRead(entries: readonly TranscriptEntry[], scope: "last" | "all"): { id: string; text: string } | null {
  const items = chatItems(entries).filter((i) => i.kind !== "duration" && i.kind !== "mark");
  const last = items.at(-1);
  if (!last || last.kind !== "agent") return null;
  const lastUser = items.findLastIndex((i) => i.kind === "user");
  const texts = items.slice(lastUser + 1).filter((i): i is Extract<ChatItem, { kind: "agent" }> => i.kind === "agent");
  const chosen = scope === "last" ? texts.slice(-1) : texts;
  return { id: `turn:${last.key}`, text: chosen.map((i) => i.text).join("\n\n") };
}

export interface FollowedTranscript {
  readonly status: TranscriptStatus;
  readonly entries: readonly TranscriptEntry[];
  subscribe(fn: () => void): () => void;
}

export interface Clock {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realClock: Clock = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

/**
 * Follows a transcript until it is live with the agent's text last and has
 * not changed for a moment; gives up (null) after a few seconds.
 */
export function settledReply(t: FollowedTranscript, scope: "last" | "all", clock: Clock = realClock): Promise<{ id: string; text: string } | null> {
  return new Promise((resolve) => {
    let quiet: unknown = null;
    let done = false;
    const finish = (v: { id: string; text: string } | null) => {
      if (done) return;
      done = true;
      off();
      if (quiet !== null) clock.clear(quiet);
      clock.clear(giveUp);
      resolve(v);
    };
    const check = () => {
      if (quiet !== null) clock.clear(quiet);
      quiet = null;
      if (t.status !== "live") return;
      const r = replyToRead(t.entries, scope);
      if (r) quiet = clock.set(() => finish(replyToRead(t.entries, scope)), SETTLE_MS);
    };
    const off = t.subscribe(check);
    const giveUp = clock.set(() => finish(null), GIVE_UP_MS);
    check();
  });
}
