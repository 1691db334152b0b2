// The multiplexers a host offers, one entry per real choice. The daemon's
// active multiplexer and "follow the daemon" (an empty choice) are one
// thing, so they share one entry and one tab.
import type { MuxChoice } from "../api/routes";
import { muxLabel } from "./hostTabs";
export { sameMux } from "./hostTabs";

export interface MuxOption {
  id: string;
  label: string;
  /** The daemon's own active multiplexer. */
  isDefault: boolean;
}

export function daemonMux(list: readonly MuxChoice[]): string {
  return list.find((m) => m.active && m.id !== "")?.id ?? "";
}

export function muxOptions(list: readonly MuxChoice[]): MuxOption[] {
  const active = daemonMux(list);
  const seen = new Set<string>();
  const out: MuxOption[] = [];
  for (const m of list) {
    if (m.id === "" || seen.has(m.id)) continue;
    seen.add(m.id);
    out.push({ id: m.id, label: muxLabel(m.id), isDefault: m.id === active });
  }
  return out;
}

/** The entry a stored choice stands for ("" follows the daemon). */
export function optionIdOf(stored: string, list: readonly MuxChoice[]): string {
  return stored || daemonMux(list);
}

/** What a tab stores when an entry is picked: the daemon's own one is followed, not pinned. */
export function storedChoiceOf(id: string, list: readonly MuxChoice[]): string {
  return id === daemonMux(list) ? "" : id;
}
