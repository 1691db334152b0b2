// Per-conversation composer state (draft, sent messages, waiting quotes).
// Every "zorvi." key is mirrored into the shell's settings.json, which holds
// at most 1,024 keys, so only the most recently used conversations keep
// theirs; the recency list itself lives outside the mirror.
import { isRecord, KEYS, readJSON, readText, storedKeys, writeJSON, writeText } from "../storage/storage";
import { readQuotes, type Quote } from "./quotes";

export const MAX_CONVERSATIONS = 40;
export const MAX_SENT = 100;
export const RECENT_CONVERSATIONS = "zorvi-conversations.recent";
const PREFIXES = [KEYS.draftPrefix, KEYS.sentPrefix, KEYS.quotesPrefix];

function recent(): string[] {
  const v = readJSON(RECENT_CONVERSATIONS);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

/** Marks a conversation as used and forgets the state of those beyond the bound; answers the ones kept. */
export function touchConversation(key: string): Set<string> {
  const list = [key, ...recent().filter((k) => k !== key)];
  const kept = new Set(list.slice(0, MAX_CONVERSATIONS));
  writeJSON(RECENT_CONVERSATIONS, [...kept]);
  for (const stored of storedKeys()) {
    const prefix = PREFIXES.find((p) => stored.startsWith(p));
    if (prefix && !kept.has(stored.slice(prefix.length))) writeText(stored, null);
  }
  return kept;
}

export const readDraft = (key: string) => readText(KEYS.draftPrefix + key) ?? "";
export const writeDraft = (key: string, text: string) => writeText(KEYS.draftPrefix + key, text === "" ? null : text);

export function readSent(key: string): string[] {
  const v = readJSON(KEYS.sentPrefix + key);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string").slice(-MAX_SENT) : [];
}

export function pushSent(key: string, text: string): string[] {
  const list = [...readSent(key).filter((x) => x !== text), text].slice(-MAX_SENT);
  writeJSON(KEYS.sentPrefix + key, list);
  return list;
}

export const readStoredQuotes = (key: string): Quote[] => readQuotes(readJSON(KEYS.quotesPrefix + key));

export function writeQuotes(key: string, quotes: readonly Quote[]): void {
  if (quotes.length === 0) writeText(KEYS.quotesPrefix + key, null);
  else writeJSON(KEYS.quotesPrefix + key, quotes.filter((q) => isRecord(q)));
}

/** Draft writes wait for a pause in typing; flush() writes at once. */
export class DraftWriter {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pending: string | null = null;
  constructor(
    private readonly key: string,
    private readonly pauseMs = 600,
  ) {}

  set(text: string): void {
    this.pending = text;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), this.pauseMs);
  }

  flush(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (this.pending === null) return;
    writeDraft(this.key, this.pending);
    this.pending = null;
  }
}
