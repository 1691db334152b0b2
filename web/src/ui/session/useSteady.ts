// Values and handlers that keep their identity across renders, so memoized
// views skip the renders of their parent that change nothing they show.
import { useRef } from "react";

/** The last value again while `same` holds for the new one. */
export function useSteady<T>(value: T, same: (was: T, next: T) => boolean): T {
  const kept = useRef(value);
  if (kept.current !== value && !same(kept.current, value)) kept.current = value;
  return kept.current;
}

/** Handlers of one identity for the page's life that call the latest closures. */
export function useLatestHandlers<T extends Record<string, ((...args: never[]) => unknown) | undefined>>(handlers: T): T {
  const latest = useRef(handlers);
  latest.current = handlers;
  const stable = useRef<Partial<T>>({});
  const out: Partial<T> = {};
  for (const k of Object.keys(handlers) as (keyof T)[]) {
    if (!handlers[k]) continue;
    stable.current[k] ??= ((...args: never[]) => latest.current[k]?.(...args)) as T[keyof T];
    out[k] = stable.current[k];
  }
  return out as T;
}
