// Keys a terminal treats before the emulator: Shift+Enter, the macOS
// editing chords, and which page shortcuts a focused terminal keeps.

export interface TermKey {
  type: string;
  key: string;
  code?: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  isComposing?: boolean;
}

/** "pass": let the emulator handle it; "drop": nobody types it; or text to send. */
export type KeyDecision = { kind: "pass" } | { kind: "drop" } | { kind: "send"; data: string };

const PASS: KeyDecision = { kind: "pass" };

export function terminalKey(e: TermKey, mac: boolean, isToggleView: (e: TermKey) => boolean): KeyDecision {
  if (e.isComposing || e.key === "Process" || e.type !== "keydown") return PASS;
  if (isToggleView(e)) return { kind: "drop" };
  const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
  if (e.key === "Enter" && e.shiftKey && plain) return { kind: "send", data: "\x1b\r" };
  if (mac && e.metaKey && !e.ctrlKey && !e.altKey && !e.shiftKey) {
    if (e.key === "Backspace") return { kind: "send", data: "\x15" };
    if (e.key === "ArrowLeft") return { kind: "send", data: "\x01" };
    if (e.key === "ArrowRight") return { kind: "send", data: "\x05" };
  }
  return PASS;
}

/**
 * Where Control is the primary modifier, a page shortcut that is also a
 * control character (Ctrl+B, Ctrl+E, Ctrl+W …) belongs to a focused terminal.
 */
export function terminalKeepsChord(e: TermKey, mac: boolean): boolean {
  // Control+Shift+letter is the page's (its shifted form of the chord)
  if (mac || !e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return false;
  return /^[a-z@[\]\\^_]$/i.test(e.key);
}

export function insideTerminal(target: EventTarget | null): boolean {
  const el = target as { closest?: (sel: string) => unknown } | null;
  return !!el?.closest?.(".xterm");
}

/** Where Control is the primary modifier: Control+Shift+C, or Control+C while text is selected. */
export function isCopyKey(e: TermKey, mac: boolean, hasSelection: boolean): boolean {
  if (mac || e.type !== "keydown" || !e.ctrlKey || e.altKey || e.metaKey) return false;
  if (e.code !== "KeyC" && e.key.toLowerCase() !== "c") return false;
  return e.shiftKey || hasSelection;
}

/** The one key that moves the focus out of a terminal: Control+Shift+Escape. */
export function isLeaveKey(e: TermKey): boolean {
  return e.type === "keydown" && e.key === "Escape" && e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey;
}

/** Control+Shift+letter belongs to the page where Control is the primary modifier. */
export function isPageChord(e: TermKey, mac: boolean): boolean {
  return !mac && e.type === "keydown" && e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey && /^Key[A-Z]$/.test(e.code ?? "");
}

/** The text a key types when it reaches a terminal before the emulator does. */
export function typedText(e: TermKey): string | null {
  if (e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return null;
  if (e.key === "Enter") return "\r";
  if (e.key === "Backspace") return "\x7f";
  if (e.key === "Tab" && !e.shiftKey) return "\t";
  return [...e.key].length === 1 ? e.key : null;
}

/** The next place for the keyboard after an element, in tab order, wrapping around. */
export function focusAfter(from: Element): HTMLElement | null {
  const all = [...document.querySelectorAll<HTMLElement>(
    'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])',
  )].filter((el) => !from.contains(el) && el.getClientRects().length > 0 && !el.closest(".xterm"));
  const next = all.find((el) => from.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
  return next ?? all[0] ?? null;
}
