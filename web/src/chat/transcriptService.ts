// The page's transcript streams: made on first use, dropped on page hide and
// with their host tab.
import { hostsState } from "../hosts/hosts";
import { TranscriptStreams } from "./transcripts";

let table: TranscriptStreams | null = null;

export function pageTranscripts(): TranscriptStreams {
  if (table) return table;
  const t = new TranscriptStreams(undefined, () => hostsState.get().tabs.activeId ?? "");
  table = t;
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") t.dropAll();
  });
  let tabs = new Set(hostsState.get().tabs.tabs.map((x) => x.id));
  hostsState.subscribe(() => {
    const now = new Set(hostsState.get().tabs.tabs.map((x) => x.id));
    for (const id of tabs) if (!now.has(id)) t.dropTab(id);
    tabs = now;
    t.evict();
  });
  return t;
}
