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
  if (mac || !e.ctrlKey || e.metaKey || e.altKey) return false;
  return /^[a-z@[\]\\^_]$/i.test(e.key);
}

export function insideTerminal(target: EventTarget | null): boolean {
  const el = target as { closest?: (sel: string) => unknown } | null;
  return !!el?.closest?.(".xterm");
}
