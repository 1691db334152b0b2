// One Tab stop for a long list of rows, of which only those near the view may
// be in the page: Tab enters at the current row; the arrow keys, Home and End
// move between rows, bringing a row that is not in the page into it first.
// Rows stay plain buttons; only their tabindex changes, so rows that skip
// rendering need no new props. The list must keep the row at `stopIndex` in
// the page, or Tab would pass the list by.
import { useLayoutEffect, useRef, useState, type FocusEvent as ReactFocusEvent, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";

export interface RovingRows {
  container: RefObject<HTMLElement | null>;
  count: number;
  keyAt: (i: number) => string;
  indexOf: (key: string) => number;
  /** Rows that take focus; headings may not. */
  focusable: (i: number) => boolean;
  /** The row that holds the Tab stop before any was focused: the selected one, or -1. */
  home: number;
  /** Scrolls a row into view (it is in the page once the list renders). */
  reveal: (i: number) => void;
  /** The focusable element inside a row's element. */
  rowSelector: string;
}

/** The row a key moves to (the same row at either end), or -1 for other keys. */
export function moveRow(key: string, at: number, count: number, focusable: (i: number) => boolean): number {
  const scan = (from: number, step: 1 | -1) => {
    for (let i = from; i >= 0 && i < count; i += step) if (focusable(i)) return i;
    return -1;
  };
  const stay = (i: number) => (i < 0 ? at : i);
  if (key === "ArrowDown") return stay(scan(at + 1, 1));
  if (key === "ArrowUp") return stay(scan(at - 1, -1));
  if (key === "Home") return scan(0, 1);
  if (key === "End") return scan(count - 1, -1);
  return -1;
}

/** The rows a virtual list would show, plus those that must stay in the page (-1: none). */
export function keepRows(indexes: number[], ...keep: number[]): number[] {
  const extra = [...new Set(keep)].filter((i) => i >= 0 && !indexes.includes(i));
  return extra.length === 0 ? indexes : [...indexes, ...extra].sort((a, b) => a - b);
}

const rowIndexOf = (el: Element | null): number => {
  const row = el?.closest<HTMLElement>("[data-index]");
  return row ? Number(row.dataset.index) : -1;
};

/** The Tab stop's row and the handlers for the rows' container. */
export function useRovingRows(o: RovingRows) {
  const [stopKey, setStopKey] = useState<string | null>(null);
  const pending = useRef<string | null>(null);
  let stopIndex = stopKey === null ? -1 : o.indexOf(stopKey);
  if (stopIndex < 0 || !o.focusable(stopIndex)) stopIndex = o.home >= 0 && o.home < o.count ? o.home : moveRow("Home", 0, o.count, o.focusable);

  const elementAt = (i: number) => o.container.current?.querySelector<HTMLElement>(`[data-index="${i}"]`)?.querySelector<HTMLElement>(o.rowSelector) ?? null;

  // after every render: rows come and go with the tree and the scroll
  useLayoutEffect(() => {
    const root = o.container.current;
    if (!root) return;
    for (const row of root.querySelectorAll<HTMLElement>("[data-index]")) {
      const el = row.querySelector<HTMLElement>(o.rowSelector);
      if (el) el.tabIndex = Number(row.dataset.index) === stopIndex ? 0 : -1;
    }
    if (pending.current === null) return;
    const el = elementAt(o.indexOf(pending.current));
    if (!el) return;
    pending.current = null;
    el.focus({ preventScroll: true });
  });

  return {
    stopIndex,
    onKeyDown: (e: ReactKeyboardEvent) => {
      if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
      const at = rowIndexOf(e.target as Element);
      if (at < 0 || elementAt(at) !== e.target) return;
      const next = moveRow(e.key, at, o.count, o.focusable);
      if (next < 0) return;
      e.preventDefault();
      if (next === at) return;
      const key = o.keyAt(next);
      pending.current = key;
      setStopKey(key);
      o.reveal(next);
    },
    onFocus: (e: ReactFocusEvent) => {
      const at = rowIndexOf(e.target as Element);
      if (at >= 0 && elementAt(at) === e.target) setStopKey(o.keyAt(at));
    },
  };
}
