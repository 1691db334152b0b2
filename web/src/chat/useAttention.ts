// Attention markers and sounds for the host a sidebar shows.
import { useEffect, useMemo, useState } from "react";
import { eventStreams } from "../lib/events";
import type { WorkspaceTree } from "../lib/tree";
import { playSound, readLastViewed, writeLastViewed } from "./attention";
import { AttentionTracker } from "./attentionTracker";

/** The status each node id reads as, after the markers. */
export function useAttention(host: string, mux: string, tree: WorkspaceTree | null, selectedId: string | undefined): ReadonlyMap<string, string> {
  const tracker = useMemo(() => new AttentionTracker(host, mux), [host, mux]);
  const [shown, setShown] = useState<ReadonlyMap<string, string>>(new Map());
  const [focusTick, setFocusTick] = useState(0);

  useEffect(() => eventStreams.get(host, mux).onOpen(() => tracker.reconnected()), [host, mux, tracker]);
  useEffect(() => {
    const bump = () => setFocusTick((n) => n + 1);
    window.addEventListener("focus", bump);
    document.addEventListener("visibilitychange", bump);
    return () => {
      window.removeEventListener("focus", bump);
      document.removeEventListener("visibilitychange", bump);
    };
  }, []);

  useEffect(() => {
    if (!tree) return;
    const key = tracker.keyOf(tree, selectedId);
    const visible = document.visibilityState === "visible";
    const focused = document.hasFocus();
    if (visible && focused) writeLastViewed({ host, mux, ids: key ? [key] : [] });
    const last = readLastViewed();
    const elsewhere = new Set(last && last.host === host && last.mux === mux ? last.ids : []);
    // Reading replies aloud is not built yet, so it never takes the finish sound.
    const r = tracker.update(tree, { onScreen: new Set(key ? [key] : []), visible, focused, lastViewedElsewhere: elsewhere, autoSpeak: false });
    for (const s of r.sounds) playSound(s);
    setShown(r.shown);
  }, [tracker, tree, selectedId, host, mux, focusTick]);

  return shown;
}
