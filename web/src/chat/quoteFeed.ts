// Quotes added from outside the composer (preview and code comments) reach
// an open composer at once: writes go through here and are announced.
import { readStoredQuotes, writeQuotes } from "./conversations";
import type { Quote } from "./quotes";

const EVENT = "zorvi:quotes-changed";

/** The conversation whose composer holds the quotes. */
export const conversationKey = (host: string, mux: string, source: string, session: string) => `${host}|${mux}|${source}|${session}`;

export function publishQuotes(key: string, quotes: readonly Quote[]): void {
  writeQuotes(key, quotes);
  window.dispatchEvent(new CustomEvent<{ key: string; quotes: readonly Quote[] }>(EVENT, { detail: { key, quotes: [...quotes] } }));
}

export function appendQuote(key: string, quote: Quote): Quote[] {
  const next = [...readStoredQuotes(key), quote];
  publishQuotes(key, next);
  return next;
}

export function onQuotesChanged(key: string, fn: (quotes: Quote[]) => void): () => void {
  const listener = (e: Event) => {
    const d = (e as CustomEvent<{ key: string; quotes: Quote[] }>).detail;
    if (d?.key === key) fn(d.quotes);
  };
  window.addEventListener(EVENT, listener);
  return () => window.removeEventListener(EVENT, listener);
}
