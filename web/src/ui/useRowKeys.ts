// The key reader of a virtual list (sidebar, All hosts, chat), one function
// for as long as the rows' keys stay the same: the list measures every row
// again whenever its key reader changes, which at 5,000 rows cost more per
// tree update than the rest of the sidebar, though an update that only
// changes statuses or titles (or streams an entry's text) keeps every key and
// so every place.
import { useCallback, useMemo, useRef } from "react";

/** `estimates` names what the size guesses depend on besides the keys; a change measures again. */
export function useRowKeys(rows: readonly { key: string }[], estimates: unknown = null): (index: number) => string {
  const last = useRef<{ keys: readonly string[]; estimates: unknown }>({ keys: [], estimates });
  const keys = useMemo(() => {
    const was = last.current;
    const same = was.estimates === estimates && was.keys.length === rows.length && rows.every((r, i) => r.key === was.keys[i]);
    return same ? was.keys : rows.map((r) => r.key);
  }, [rows, estimates]);
  last.current = { keys, estimates };
  return useCallback((i: number) => keys[i]!, [keys]);
}
