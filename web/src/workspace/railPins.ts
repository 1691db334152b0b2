// The terminal each workspace keeps pinned in the right panel, per host and
// mux, kept across reloads. A workspace without a pin follows the node in focus.
import { KEYS, isRecord, readJSON, writeJSON } from "../storage/storage";
import { createStore } from "../storage/store";

/** host|mux → workspace id → pinned node id */
export type RailPins = Readonly<Record<string, Readonly<Record<string, string>>>>;

const keyOf = (host: string, mux: string) => `${host}|${mux}`;

export function parseRailPins(v: unknown): RailPins {
  if (!isRecord(v)) return {};
  const out: Record<string, Record<string, string>> = {};
  for (const [hm, spaces] of Object.entries(v)) {
    if (!isRecord(spaces)) continue;
    const kept = Object.entries(spaces).filter(([space, node]) => space !== "" && typeof node === "string" && node !== "");
    if (kept.length > 0) out[hm] = Object.fromEntries(kept) as Record<string, string>;
  }
  return out;
}

export function pinnedIn(pins: RailPins, host: string, mux: string, workspaceId: string | undefined): string | null {
  if (!workspaceId) return null;
  return pins[keyOf(host, mux)]?.[workspaceId] ?? null;
}

export function withPin(pins: RailPins, host: string, mux: string, workspaceId: string, nodeId: string | null): RailPins {
  const hm = keyOf(host, mux);
  const spaces = { ...pins[hm] };
  if (nodeId === null) delete spaces[workspaceId];
  else spaces[workspaceId] = nodeId;
  const next = { ...pins };
  if (Object.keys(spaces).length === 0) delete next[hm];
  else next[hm] = spaces;
  return next;
}

export const railPins = createStore<RailPins>(parseRailPins(readJSON(KEYS.railPins)));

export function pinTerminal(host: string, mux: string, workspaceId: string, nodeId: string | null): void {
  railPins.set((prev) => {
    const next = withPin(prev, host, mux, workspaceId, nodeId);
    writeJSON(KEYS.railPins, next);
    return next;
  });
}

/** The Terminal tab's shortcut opens it only for a workspace with a pin. */
export const hasRailPin = (host: string, mux: string, workspaceId: string | undefined): boolean =>
  pinnedIn(railPins.get(), host, mux, workspaceId) !== null;
