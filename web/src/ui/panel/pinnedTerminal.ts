// Which node's terminal the right panel keeps, per host and mux; none means
// it follows the session in focus.
import { createStore } from "../../storage/store";

export const pinnedTerminals = createStore<ReadonlyMap<string, string>>(new Map());

const keyOf = (host: string, mux: string) => `${host}|${mux}`;

export function pinnedTerminal(pins: ReadonlyMap<string, string>, host: string, mux: string): string | null {
  return pins.get(keyOf(host, mux)) ?? null;
}

export function pinTerminal(host: string, mux: string, nodeId: string | null): void {
  pinnedTerminals.set((prev) => {
    const next = new Map(prev);
    if (nodeId === null) next.delete(keyOf(host, mux));
    else next.set(keyOf(host, mux), nodeId);
    return next;
  });
}
