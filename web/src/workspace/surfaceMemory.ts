// Which surface, chat or terminal, the user last had per node, so going back
// to a node shows what they left it on.
import { isRecord, KEYS, readJSON, writeJSON } from "../storage/storage";
import type { SessionView } from "../hosts/route";

/** Nodes remembered at most; the least recently used go first. */
export const SURFACE_MEMORY_LIMIT = 200;

interface Remembered {
  surface: SessionView;
  at: number;
}

const keyOf = (host: string, mux: string, node: string) => `${host}|${mux}|${node}`;

function readAll(): Record<string, Remembered> {
  const raw = readJSON(KEYS.surfaceMemory);
  const out: Record<string, Remembered> = {};
  if (!isRecord(raw)) return out;
  for (const [k, v] of Object.entries(raw)) {
    if (isRecord(v) && (v.surface === "chat" || v.surface === "term") && typeof v.at === "number" && Number.isFinite(v.at)) out[k] = { surface: v.surface, at: v.at };
  }
  return out;
}

export function rememberedSurface(host: string, mux: string, node: string): SessionView | undefined {
  return readAll()[keyOf(host, mux, node)]?.surface;
}

export function rememberSurface(host: string, mux: string, node: string, surface: SessionView, now = Date.now()): void {
  const all = readAll();
  const key = keyOf(host, mux, node);
  if (all[key]?.surface === surface) return;
  all[key] = { surface, at: now };
  const kept = Object.entries(all)
    .sort((a, b) => b[1].at - a[1].at)
    .slice(0, SURFACE_MEMORY_LIMIT);
  writeJSON(KEYS.surfaceMemory, Object.fromEntries(kept));
}
