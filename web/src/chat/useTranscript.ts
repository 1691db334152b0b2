// A view's hold on a transcript stream of the page's table.
import { useEffect, useState, useSyncExternalStore } from "react";
import { hostsState } from "../hosts/hosts";
import { pageTranscripts } from "./transcriptService";
import type { TranscriptStream } from "./transcripts";

/** `agent` names a subagent whose own thread is read instead of the session's. */
export function useTranscript(host: string, mux: string, source: string, session: string, agent?: string): TranscriptStream | null {
  const [stream, setStream] = useState<TranscriptStream | null>(null);
  useEffect(() => {
    if (!source || !session) return;
    const table = pageTranscripts();
    const s = table.acquire({ tabId: hostsState.get().tabs.activeId ?? "", host, mux, source, session, ...(agent ? { agent } : {}) });
    setStream(s);
    return () => {
      setStream(null);
      table.release(s);
    };
  }, [host, mux, source, session, agent]);
  const subscribe = (fn: () => void) => (stream ? stream.subscribe(fn) : () => undefined);
  // Entries are replaced, never mutated, so their identity tells a change.
  useSyncExternalStore(subscribe, () => (stream ? `${stream.status}|${stream.generation}|${stream.entries.length}|${stream.entries.at(-1)?.line ?? ""}|${stream.subagentsRevision}` : ""));
  return stream;
}
