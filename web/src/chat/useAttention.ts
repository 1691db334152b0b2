// The page's attention hub, what the session page tells it, and reading a
// finished turn aloud in place of the finish sound.
import { useEffect, useSyncExternalStore } from "react";
import { eventStreams } from "../hosts/events";
import { hostsState } from "../hosts/hosts";
import { hasTranscriptReader } from "../hosts/session";
import { pageTranscripts } from "./transcriptService";
import { findNode } from "../tree/tree";
import { AttentionHub, defaultHubDeps, type Finish } from "./attentionHub";
import { settledReply } from "./autoSpeak";
import { readAloudUsable } from "./readAloud";
import { readSpeechSettings } from "./speech";
import { pageReadAloud } from "./useReadAloud";

export const autoSpeakOn = () => readSpeechSettings().autoSpeak && readAloudUsable();

export const pageAttention = new AttentionHub(defaultHubDeps(eventStreams, autoSpeakOn));

let listening = false;
function listenToPage(): void {
  if (listening) return;
  listening = true;
  const changed = () => pageAttention.pageChanged();
  window.addEventListener("focus", changed);
  window.addEventListener("blur", changed);
  document.addEventListener("visibilitychange", changed);
}

async function speakFinish(f: Finish): Promise<void> {
  if (!autoSpeakOn()) return;
  const node = findNode(f.tree, f.nodeId);
  const leaf = node?.pane ?? node?.child;
  const source = leaf?.agent || node?.child.agent || "";
  const session = leaf?.sessionId || node?.child.sessionId || "";
  if (!session || !hasTranscriptReader(source)) return;
  const table = pageTranscripts();
  const stream = table.acquire({ tabId: hostsState.get().tabs.activeId ?? "", host: f.host, mux: f.mux, source, session });
  try {
    const reply = await settledReply(stream, readSpeechSettings().scope);
    if (reply && reply.text.trim()) pageReadAloud.request(reply.id, reply.text);
  } finally {
    table.release(stream);
  }
}

/** The session page: every open host tab is followed; the node on screen is named. */
export function useAttentionFollow(host: string, mux: string, nodeId: string | undefined): void {
  const tabs = useSyncExternalStore(hostsState.subscribe, () => hostsState.get().tabs.tabs);
  useEffect(() => {
    listenToPage();
    const list = tabs.filter((t) => t.kind !== "all").map((t) => ({ host: t.host, mux: t.mux }));
    pageAttention.follow([...list, { host, mux }]);
  }, [tabs, host, mux]);
  useEffect(() => pageAttention.setActive(host, mux, nodeId), [host, mux, nodeId]);
  useEffect(() => pageAttention.onFinish((f) => void speakFinish(f)), []);
}

/** The status each node id of a host reads as, after the markers. */
export function useAttention(host: string, mux: string): ReadonlyMap<string, string> {
  return useSyncExternalStore(
    (fn) => pageAttention.subscribe(fn),
    () => pageAttention.shown(host, mux),
  );
}
