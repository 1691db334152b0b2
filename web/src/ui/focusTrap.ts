// Keeping keyboard focus inside a dialog or menu, and giving it back after.

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/** Elements of a container that Tab can reach, in document order. */
export function tabbables(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => {
    if (el.closest("[inert], [hidden]")) return false;
    const style = el.ownerDocument.defaultView?.getComputedStyle(el);
    return !style || (style.display !== "none" && style.visibility !== "hidden");
  });
}

/**
 * Where Tab (or Shift+Tab) goes from `current` inside a container: the next
 * element, wrapping at the ends; the first (or last) when focus is outside.
 * Null when the container has nothing focusable.
 */
export function nextInTrap(root: Element, current: Element | null, backward: boolean): HTMLElement | null {
  const list = tabbables(root);
  if (list.length === 0) return null;
  const i = current ? list.indexOf(current as HTMLElement) : -1;
  if (i < 0) return backward ? list[list.length - 1]! : list[0]!;
  return list[(i + (backward ? list.length - 1 : 1)) % list.length]!;
}

/** Handles a Tab key inside a trap; true when it moved focus itself. */
export function trapTab(root: Element, e: Pick<KeyboardEvent, "key" | "shiftKey" | "preventDefault">): boolean {
  if (e.key !== "Tab") return false;
  const target = nextInTrap(root, root.ownerDocument.activeElement, e.shiftKey);
  e.preventDefault();
  target?.focus();
  return true;
}

/** The first element to focus when a trap opens: an autofocus one, else the first. */
export function initialFocus(root: Element): HTMLElement | null {
  return root.querySelector<HTMLElement>("[autofocus], [data-autofocus]") ?? tabbables(root)[0] ?? null;
}

/**
 * Gives focus back to where it was before a trap opened. When that element
 * is gone (its row was removed), focus goes to a fallback instead of being
 * dropped on the page's body.
 */
export function restoreFocus(previous: Element | null, fallback?: () => HTMLElement | null): void {
  const el = previous as HTMLElement | null;
  if (el && el.isConnected && typeof el.focus === "function") {
    el.focus();
    return;
  }
  fallback?.()?.focus();
}
