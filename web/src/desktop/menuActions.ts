// Menu choices coming back from the shell as "zorvi:menu-action" events.
import { ACTIONS, type Action } from "./chords";
import type { TabKeyAction } from "./tabKeys";

export const MENU_ACTION_EVENT = "zorvi:menu-action";

export type MenuChoice =
  | { kind: "action"; action: Action }
  | { kind: "font"; step: "bigger" | "smaller" | "reset" }
  | { kind: "tab"; op: "new" | "close" | "back" | "forward" }
  | { kind: "selectTab"; index: number };

/** What a menu item id asks for; null for ids the page does not know. */
export function parseMenuChoice(detail: unknown): MenuChoice | null {
  if (typeof detail !== "string") return null;
  if ((ACTIONS as readonly string[]).includes(detail)) return { kind: "action", action: detail as Action };
  const font = { fontBigger: "bigger", fontSmaller: "smaller", fontReset: "reset" } as const;
  if (Object.hasOwn(font, detail)) return { kind: "font", step: font[detail as keyof typeof font] };
  const tab = { newTab: "new", closeTab: "close", back: "back", forward: "forward" } as const;
  if (Object.hasOwn(tab, detail)) return { kind: "tab", op: tab[detail as keyof typeof tab] };
  const n = /^tab([1-9])$/.exec(detail)?.[1];
  return n ? { kind: "selectTab", index: Number(n) - 1 } : null;
}

/** Listens for menu choices; returns the unsubscribe function. */
export function onMenuChoice(handle: (c: MenuChoice) => void, target: EventTarget = window): () => void {
  const listener = (e: Event) => {
    const c = parseMenuChoice((e as CustomEvent).detail);
    if (c) handle(c);
  };
  target.addEventListener(MENU_ACTION_EVENT, listener);
  return () => target.removeEventListener(MENU_ACTION_EVENT, listener);
}

/** A tab choice as the host tab strip's own key action. */
export function menuTabAction(c: MenuChoice): TabKeyAction | null {
  if (c.kind === "selectTab") return { kind: "select", index: c.index };
  return c.kind === "tab" ? { kind: c.op } : null;
}
