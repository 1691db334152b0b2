// A stored value that views read at render time and hear about when the
// settings change it.

/** One stored value, read once and again on each notice. */
export function watched<T>(read: () => T) {
  let value: T | null = null;
  const listeners = new Set<() => void>();
  return {
    notify() {
      value = read();
      for (const fn of [...listeners]) fn();
    },
    subscribe(fn: () => void) {
      listeners.add(fn);
      return () => void listeners.delete(fn);
    },
    get: (): T => (value ??= read()),
  };
}
