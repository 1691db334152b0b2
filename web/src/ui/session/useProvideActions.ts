// Lets a view provide shortcut actions while it is mounted; the latest
// closures run, so handlers may use the view's current state.
import { useEffect, useRef } from "react";
import type { Action } from "../../desktop/chords";
import { provideAction } from "../../desktop/pageActions";

export function useProvideActions(actions: Partial<Record<Action, () => void>>): void {
  const latest = useRef(actions);
  latest.current = actions;
  const names = Object.keys(actions).sort().join(",");
  useEffect(() => {
    const offs = (names === "" ? [] : (names.split(",") as Action[])).map((a) => provideAction(a, () => latest.current[a]?.()));
    return () => offs.forEach((off) => off());
  }, [names]);
}
