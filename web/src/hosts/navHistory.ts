// Back and forward inside the active host tab: every entry the page pushes
// is recorded with its tab, our own back/forward steps over entries of other
// tabs, and the browser's own buttons are turned away from them.
import type { RouterHistory } from "@tanstack/react-router";
import { loadNavEntries, recordEntry, saveNavEntries, stepTarget } from "./navEntries";

const INDEX = "__TSR_index";

export interface NavTabs {
  /** The key of the active tab for a location, or null off the session page. */
  keyFor(pathname: string): string | null;
  /** Makes the tab of a key active again without navigating; false when it is gone. */
  restore(key: string): boolean;
}

function positionOf(state: unknown): number | null {
  const v = (state as Record<string, unknown> | null)?.[INDEX];
  return typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : null;
}

function randomKey(): string {
  return Math.random().toString(36).slice(2, 10);
}

/**
 * Gives a document that was just navigated to its real place in the session
 * history (the router would number every new document from 0, so positions
 * of different documents would collide). Call before the router's history is
 * made. True when the document is fresh rather than reloaded or returned to.
 */
export function seedHistoryPosition(win: Window = window): boolean {
  const st = win.history.state as Record<string, unknown> | null;
  if (st && (st.__TSR_key || st.key) && positionOf(st) !== null) return false;
  const key = randomKey();
  win.history.replaceState({ ...(st ?? {}), [INDEX]: Math.max(0, win.history.length - 1), key, __TSR_key: key }, "");
  return true;
}

let installed: { history: RouterHistory; tabs: NavTabs } | null = null;

function record(pos: number | null, key: string | null, endsHistory: boolean): void {
  if (pos === null) return;
  saveNavEntries(recordEntry(loadNavEntries(), pos, key, endsHistory));
}

export function installNavHistory(history: RouterHistory, tabs: NavTabs, fresh: boolean, win: Window = window): () => void {
  installed = { history, tabs };
  const here = positionOf(history.location.state);
  const key = tabs.keyFor(history.location.pathname);
  const known = here === null ? undefined : loadNavEntries().get(here);
  if (fresh || known === undefined || known === key) record(here, key, fresh);
  // came back to an entry of another tab in another document: show its tab
  else if (!tabs.restore(known)) record(here, key, false);

  const offSubscribe = history.subscribe(({ location, action }) => {
    if (action.type === "PUSH" || action.type === "REPLACE") {
      record(positionOf(location.state), tabs.keyFor(location.pathname), action.type === "PUSH");
    }
  });

  // A browser back/forward onto another tab's entry is reverted by the router
  // (it goes back by the same delta); once it has landed, jump on to the
  // nearest entry of this tab in the same direction, if there is one.
  let pending: { from: number; to: number } | null = null;
  const offBlock = history.block({
    enableBeforeUnload: false,
    blockerFn: ({ currentLocation, nextLocation, action }) => {
      if (action === "PUSH" || action === "REPLACE") return false;
      const from = positionOf(currentLocation.state);
      const to = positionOf(nextLocation.state);
      const key = tabs.keyFor(currentLocation.pathname);
      if (from === null || to === null || key === null || from === to) return false;
      const entries = loadNavEntries();
      const landing = entries.get(to);
      if (landing === undefined || landing === key) return false;
      const target = stepTarget(entries, from, to < from ? -1 : 1, key);
      pending = target === null ? null : { from, to: target };
      return true;
    },
  });
  const onPop = () => {
    if (pending && positionOf(win.history.state) === pending.from) {
      const delta = pending.to - pending.from;
      pending = null;
      history.go(delta);
    }
  };
  win.addEventListener("popstate", onPop);

  return () => {
    offSubscribe();
    offBlock();
    win.removeEventListener("popstate", onPop);
    installed = null;
  };
}

/** Back (-1) or forward (1) to the nearest entry of the active tab. */
export function navStep(direction: -1 | 1): boolean {
  if (!installed) return false;
  const { history, tabs } = installed;
  const from = positionOf(history.location.state);
  const key = tabs.keyFor(history.location.pathname);
  if (from === null || key === null) return false;
  const target = stepTarget(loadNavEntries(), from, direction, key);
  if (target === null) return false;
  history.go(target - from);
  return true;
}
