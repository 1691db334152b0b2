// One Tab stop for a long list of rows: Tab enters at the current row, the
// arrow keys, Home and End move between rows. Rows stay plain buttons; only
// their tabindex changes, so rows that skip rendering need no new props.
import { useLayoutEffect, type FocusEvent as ReactFocusEvent, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";

const MOVES: Record<string, (i: number, n: number) => number> = {
  ArrowDown: (i, n) => Math.min(n - 1, i + 1),
  ArrowUp: (i) => Math.max(0, i - 1),
  Home: () => 0,
  End: (_, n) => n - 1,
};

/** The row that keeps the Tab stop: the focused one, else the selected one, else the first. */
function current(rows: HTMLElement[], selected: string): HTMLElement | undefined {
  const active = document.activeElement;
  return rows.find((r) => r === active) ?? rows.find((r) => r.matches(selected)) ?? rows[0];
}

function settle(rows: HTMLElement[], keep: HTMLElement | undefined): void {
  for (const r of rows) r.tabIndex = r === keep ? 0 : -1;
}

/** Handlers for the rows' container. */
export function useRovingFocus(container: RefObject<HTMLElement | null>, rowSelector: string, selectedSelector: string) {
  // after every render: rows come and go with the tree
  useLayoutEffect(() => {
    const root = container.current;
    if (!root) return;
    const rows = [...root.querySelectorAll<HTMLElement>(rowSelector)];
    settle(rows, current(rows, selectedSelector));
  });

  const rowsNow = () => [...(container.current?.querySelectorAll<HTMLElement>(rowSelector) ?? [])];
  return {
    onKeyDown: (e: ReactKeyboardEvent) => {
      const move = MOVES[e.key];
      if (!move || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
      const rows = rowsNow();
      const at = rows.indexOf(e.target as HTMLElement);
      if (at < 0) return;
      e.preventDefault();
      const next = rows[move(at, rows.length)]!;
      settle(rows, next);
      next.focus();
    },
    onFocus: (e: ReactFocusEvent) => {
      const rows = rowsNow();
      if (rows.includes(e.target as HTMLElement)) settle(rows, e.target as HTMLElement);
    },
  };
}
