// Keyboard chords: what a key press means, the default shortcuts, the chords
// owned by the browser, the terminal or the host tabs, and the user's overrides.

import type { KeyLike } from "./tabKeys";
import { FONT_SIZE_DEFAULT, FONT_SIZE_MAX, FONT_SIZE_MIN } from "../terminal/prefs";

export interface Chord {
  mod: boolean;
  alt: boolean;
  shift: boolean;
  key: string;
}

export const ACTIONS = [
  "jump",
  "toggleView",
  "toggleRail",
  "toggleSidebar",
  "toggleSidebarMode",
  "railWeb",
  "railFiles",
  "railDiff",
  "railTerm",
  "collapseTree",
  "expandTree",
  "maximize",
  "togglePreview",
  "focusInput",
  "settings",
] as const;
export type Action = (typeof ACTIONS)[number];
export type Chords = Record<Action, Chord>;

const m = (key: string, extra: Partial<Chord> = {}): Chord => ({ mod: true, alt: false, shift: false, key, ...extra });

export const DEFAULT_CHORDS: Chords = {
  jump: m("k"),
  toggleView: m("j"),
  toggleRail: m("b"),
  toggleSidebar: m("b", { alt: true }),
  toggleSidebarMode: m("e"),
  railWeb: m("1", { alt: true }),
  railFiles: m("2", { alt: true }),
  railDiff: m("3", { alt: true }),
  railTerm: m("4", { alt: true }),
  collapseTree: m("ArrowUp", { alt: true }),
  expandTree: m("ArrowDown", { alt: true }),
  maximize: m("Enter", { shift: true }),
  togglePreview: m("p", { shift: true }),
  focusInput: m("i"),
  settings: m(","),
};

/** A key press as the chord rules read it: the tab keys' fields and the legacy key code. */
export interface KeyEventLike extends KeyLike {
  keyCode?: number;
}

const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper", "Fn", "FnLock", "CapsLock", "NumLock", "ScrollLock", "Symbol", "SymbolLock"]);

/** The chord of a key press, or null when the press is no shortcut at all. */
export function chordFromKey(e: KeyEventLike, mac: boolean): Chord | null {
  // 229 is what browsers report for keys swallowed by an input method
  if (e.isComposing || e.keyCode === 229) return null;
  if (MODIFIER_KEYS.has(e.key) || e.key === "Unidentified" || e.key === "Dead" || e.key === "") return null;
  if (mac ? e.ctrlKey : e.metaKey) return null;
  const mod = mac ? e.metaKey : e.ctrlKey;
  const code = e.code ?? "";
  const digit = /^(?:Digit|Numpad)([0-9])$/.exec(code)?.[1];
  const letter = /^Key([A-Z])$/.exec(code)?.[1]?.toLowerCase();
  let key: string;
  if (digit !== undefined) key = digit;
  else if (mac && e.metaKey && e.altKey && letter) key = letter;
  else if ([...e.key].length > 1) key = e.key;
  else if (letter && /^\p{L}$/u.test(e.key) && !/^\p{Script=Latin}$/u.test(e.key)) key = letter;
  else key = e.key.toLowerCase();
  return { mod, alt: e.altKey, shift: e.shiftKey, key };
}

export function sameChord(a: Chord, b: Chord): boolean {
  return a.mod === b.mod && a.alt === b.alt && a.shift === b.shift && a.key === b.key;
}

/** The menu library's accelerator text; none for a chord without the primary modifier. */
export function acceleratorOf(c: Chord): string | undefined {
  if (!c.mod) return undefined;
  const parts = ["CmdOrCtrl"];
  if (c.alt) parts.push("Alt");
  if (c.shift) parts.push("Shift");
  parts.push(c.key === " " ? "Space" : c.key);
  return parts.join("+");
}

export type ReservedOwner = "hostTabs" | "browser";

const TAB_KEYS = new Set(["1", "2", "3", "4", "5", "6", "7", "8", "9", "t", "w", "[", "]"]);
const BROWSER_KEYS = new Set(["q", "n", "r", "l", "a", "c", "v", "x", "z", "f", "p", "s", "h", "m", "+", "-", "=", "0", "Tab"]);

/** Who owns a chord no action may take, or null when it is free. */
export function reservedOwner(c: Chord): ReservedOwner | null {
  if (!c.mod) return null;
  if (!c.alt && !c.shift && TAB_KEYS.has(c.key)) return "hostTabs";
  if (!c.alt && !c.shift && BROWSER_KEYS.has(c.key)) return "browser";
  // with Shift held most layouts report "{" and "}" for the bracket keys
  if (!c.alt && c.shift && ["z", "[", "]", "{", "}", "Tab"].includes(c.key)) return "browser";
  if (c.alt && !c.shift && (c.key === "ArrowLeft" || c.key === "ArrowRight")) return "browser";
  return null;
}

function isChord(v: unknown): v is Chord {
  if (!v || typeof v !== "object") return false;
  const c = v as Record<string, unknown>;
  return typeof c.mod === "boolean" && typeof c.alt === "boolean" && typeof c.shift === "boolean" && typeof c.key === "string" && c.key !== "";
}

export type Overrides = Partial<Chords>;

/** The stored overrides; entries for unknown actions or malformed chords are dropped. */
export function parseOverrides(raw: string | null): Overrides {
  if (!raw) return {};
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return {};
  const out: Overrides = {};
  for (const a of ACTIONS) {
    const c = (v as Record<string, unknown>)[a];
    if (Object.prototype.hasOwnProperty.call(v, a) && isChord(c)) out[a] = { mod: c.mod, alt: c.alt, shift: c.shift, key: c.key };
  }
  return out;
}

export function currentChords(o: Overrides): Chords {
  return { ...DEFAULT_CHORDS, ...o };
}

/** The action a chord runs; only chords with the primary modifier run one. */
export function actionOfChord(c: Chord, chords: Chords): Action | null {
  if (!c.mod) return null;
  return ACTIONS.find((a) => sameChord(chords[a], c)) ?? null;
}

/**
 * Where Control is the primary modifier, Control+letter is a control
 * character that a focused terminal keeps; Control+Shift+letter is the form
 * that works everywhere, as in Linux terminal programs.
 */
export function shiftedForm(c: Chord, mac: boolean): Chord | null {
  if (mac || !c.mod || c.shift || c.alt || !/^[a-z]$/.test(c.key)) return null;
  return { ...c, shift: true };
}

/** The chord shown for an action: its shifted form where that is the one that works. */
export function workingChord(c: Chord, mac: boolean): Chord {
  return shiftedForm(c, mac) ?? c;
}

/** The action of a chord, or of the chord it is the shifted form of. */
export function actionOfChordOrShifted(c: Chord, chords: Chords, mac: boolean): Action | null {
  const exact = actionOfChord(c, chords);
  if (exact || mac || !c.shift || c.alt || reservedOwner(c)) return exact;
  const plain = { ...c, shift: false };
  const action = actionOfChord(plain, chords);
  return action && shiftedForm(plain, mac) ? action : null;
}

export type RecordResult =
  | { kind: "cancel" }
  | { kind: "needsMod" }
  | { kind: "taken"; owner: Action | ReservedOwner }
  | { kind: "set"; overrides: Overrides };

/** What recording `c` for `action` does to the overrides. */
export function recordChord(action: Action, c: Chord, o: Overrides): RecordResult {
  if (c.key === "Escape") return { kind: "cancel" };
  if (!c.mod) return { kind: "needsMod" };
  const reserved = reservedOwner(c);
  if (reserved) return { kind: "taken", owner: reserved };
  const chords = currentChords(o);
  const other = ACTIONS.find((a) => a !== action && sameChord(chords[a], c));
  if (other) return { kind: "taken", owner: other };
  const next = { ...o };
  if (sameChord(DEFAULT_CHORDS[action], c)) delete next[action];
  else next[action] = c;
  return { kind: "set", overrides: next };
}

/** The stored text for overrides; null means the key is removed. */
export function overridesText(o: Overrides): string | null {
  return Object.keys(o).length === 0 ? null : JSON.stringify(o);
}

export type FontKey = "bigger" | "smaller" | "reset";

/** The font-size keys of the shell, taken before any other handler. */
export function fontSizeKey(e: KeyEventLike, mac: boolean): FontKey | null {
  const mod = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!mod || e.altKey || e.isComposing) return null;
  const code = e.code ?? "";
  if (e.key === "=" || e.key === "+" || code === "Equal" || code === "NumpadAdd") return "bigger";
  if (e.key === "-" || e.key === "_" || code === "Minus" || code === "NumpadSubtract") return "smaller";
  if (e.key === "0" || code === "Digit0" || code === "Numpad0") return "reset";
  return null;
}

export function nextFontSize(size: number, k: FontKey): number {
  if (k === "reset") return FONT_SIZE_DEFAULT;
  const n = size + (k === "bigger" ? 1 : -1);
  return Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, n));
}

const KEY_NAMES: Record<string, string> = { ArrowUp: "↑", ArrowDown: "↓", ArrowLeft: "←", ArrowRight: "→", " ": "Space", Escape: "Esc" };

/** A chord as the user reads it: "Ctrl+Alt+B" here, "⌥⌘B" on macOS. */
export function chordLabel(c: Chord, mac: boolean): string {
  const key = KEY_NAMES[c.key] ?? (c.key.length === 1 ? c.key.toUpperCase() : c.key);
  if (mac) return `${c.alt ? "⌥" : ""}${c.shift ? "⇧" : ""}${c.mod ? "⌘" : ""}${key}`;
  return [c.mod && "Ctrl", c.alt && "Alt", c.shift && "Shift", key].filter(Boolean).join("+");
}
