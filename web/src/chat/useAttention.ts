// Attention markers and sounds for the host a sidebar shows.
import { useEffect, useMemo, useState } from "react";
import { eventStreams } from "../lib/events";
import type { WorkspaceTree } from "../lib/tree";
import { playSound, readLastViewed, writeLastViewed } from "./attention";
import { AttentionTracker } from "./attentionTracker";

const EMPTY: ReadonlyMap<string, string> = new Map();

/** The status each node id reads as, after the markers. */
export function useAttention(host: string, mux: string, tree: WorkspaceTree | null, selectedId: string | undefined): ReadonlyMap<string, string> {
  const tracker = useMemo(() => new AttentionTracker(host, mux), [host, mux]);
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

  // Computed while rendering, so a tree update renders the sidebar once;
  // applying the same tree twice changes nothing.
  const result = useMemo(() => {
    if (!tree) return null;
    const key = tracker.keyOf(tree, selectedId);
    const visible = document.visibilityState === "visible";
    const focused = document.hasFocus();
    const last = readLastViewed();
    const ids = key ? [key] : [];
    if (visible && focused && (last?.host !== host || last.mux !== mux || last.ids.join("\n") !== ids.join("\n"))) writeLastViewed({ host, mux, ids });
    const elsewhere = new Set(last && last.host === host && last.mux === mux ? last.ids : []);
    // Reading replies aloud after a turn is not built yet, so it never takes the finish sound.
    return tracker.update(tree, { onScreen: new Set(ids), visible, focused, lastViewedElsewhere: elsewhere, autoSpeak: false });
    // focusTick: the page's focus or visibility changed
  }, [tracker, tree, selectedId, host, mux, focusTick]);

  useEffect(() => {
    for (const s of result?.sounds ?? []) playSound(s);
  }, [result]);

  return result?.shown ?? EMPTY;
}
