// A view's hold on a transcript stream of the page's table.
import { useEffect, useState, useSyncExternalStore } from "react";
import { hostsState } from "../hosts/hosts";
import { pageTranscripts } from "./transcriptService";
import type { TranscriptStream } from "./transcripts";

const keyOf = (host: string, mux: string, source: string, session: string, agent?: string) => ({
  tabId: hostsState.get().tabs.activeId ?? "",
  host,
  mux,
  source,
  session,
  ...(agent ? { agent } : {}),
});

/** `agent` names a subagent whose own thread is read instead of the session's. */
export function useTranscript(host: string, mux: string, source: string, session: string, agent?: string): TranscriptStream | null {
  // a conversation open before (switched back to) shows from the first render
  const [stream, setStream] = useState<TranscriptStream | null>(() => (source && session ? pageTranscripts().peek(keyOf(host, mux, source, session, agent)) : null));
  useEffect(() => {
    if (!source || !session) return;
    const table = pageTranscripts();
    const s = table.acquire(keyOf(host, mux, source, session, agent));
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
