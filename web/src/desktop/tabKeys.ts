// Host-tab keyboard shortcuts.

export type TabKeyAction =
  | { kind: "select"; index: number }
  | { kind: "new" }
  | { kind: "close" }
  | { kind: "back" }
  | { kind: "forward" };

export interface KeyLike {
  key: string;
  code?: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  isComposing?: boolean;
}

/** The tab action a key press asks for, if any. */
export function tabKeyAction(e: KeyLike, mac: boolean, desktop: boolean): TabKeyAction | null {
  if (e.isComposing) return null;
  const mod = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!mod || e.altKey) return null;
  const digit = /^Digit([1-9])$/.exec(e.code ?? "")?.[1] ?? (/^[1-9]$/.test(e.key) ? e.key : undefined);
  if (digit && !e.shiftKey) return { kind: "select", index: Number(digit) - 1 };
  const k = e.key.toLowerCase();
  // elsewhere Control+Shift+T and W are the forms a focused terminal leaves alone
  if (e.shiftKey && (mac || (k !== "t" && k !== "w"))) return null;
  if (k === "t") return { kind: "new" };
  if (k === "w" && desktop) return { kind: "close" };
  if (e.shiftKey) return null;
  if (mac && k === "[") return { kind: "back" };
  if (mac && k === "]") return { kind: "forward" };
  return null;
}

export function isMacPlatform(): boolean {
  const nav = globalThis.navigator as (Navigator & { userAgentData?: { platform?: string } }) | undefined;
  const p = nav?.userAgentData?.platform ?? nav?.platform ?? "";
  return /mac/i.test(p);
}
