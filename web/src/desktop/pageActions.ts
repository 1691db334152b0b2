// The page's shortcut actions, provided by the views that own their state and
// run from keys and menu choices alike, so both always do the same thing.
import type { Action } from "./chords";

const handlers = new Map<Action, () => void>();

/** Provides an action while a view is mounted; the returned function withdraws it. */
export function provideAction(action: Action, run: () => void): () => void {
  handlers.set(action, run);
  return () => {
    if (handlers.get(action) === run) handlers.delete(action);
  };
}

/** Runs an action; false when no view provides it now. */
export function runAction(action: Action): boolean {
  const run = handlers.get(action);
  if (!run) return false;
  run();
  return true;
}
