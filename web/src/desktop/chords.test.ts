import { describe, expect, it } from "vitest";
import {
  ACTIONS,
  DEFAULT_CHORDS,
  acceleratorOf,
  chordLabel,
  actionOfChord,
  chordFromKey,
  currentChords,
  fontSizeKey,
  nextFontSize,
  overridesText,
  parseOverrides,
  recordChord,
  reservedOwner,
  type Chord,
  type KeyEventLike,
} from "./chords";

const ev = (key: string, code: string, mods: Partial<KeyEventLike> = {}): KeyEventLike => ({
  key,
  code,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const c = (key: string, extra: Partial<Chord> = {}): Chord => ({ mod: true, alt: false, shift: false, key, ...extra });

describe("chords from key events", () => {
  it.each<[string, KeyEventLike, boolean, Chord | null]>([
    ["Ctrl+K on Linux", ev("k", "KeyK", { ctrlKey: true }), false, c("k")],
    ["Cmd+K on macOS", ev("k", "KeyK", { metaKey: true }), true, c("k")],
    ["capital letter lower-cased", ev("P", "KeyP", { ctrlKey: true, shiftKey: true }), false, c("p", { shift: true })],
    ["Russian layout gives the key position's Latin letter", ev("л", "KeyK", { ctrlKey: true }), false, c("k")],
    ["Greek layout likewise", ev("κ", "KeyK", { ctrlKey: true }), false, c("k")],
    ["accented Latin letter kept as typed", ev("é", "Digit2", { ctrlKey: true }), false, c("2")],
    ["Latin letter on a moved position stays the letter (AZERTY)", ev("a", "KeyQ", { ctrlKey: true }), false, c("a")],
    ["shifted digit is the digit", ev("!", "Digit1", { ctrlKey: true, altKey: true, shiftKey: true }), false, c("1", { alt: true, shift: true })],
    ["keypad digit", ev("End", "Numpad1", { ctrlKey: true }), false, c("1")],
    ["Option letter on macOS is the key code's letter", ev("∫", "KeyB", { metaKey: true, altKey: true }), true, c("b", { alt: true })],
    ["named key kept", ev("ArrowUp", "ArrowUp", { ctrlKey: true, altKey: true }), false, c("ArrowUp", { alt: true })],
    ["Enter", ev("Enter", "Enter", { ctrlKey: true, shiftKey: true }), false, c("Enter", { shift: true })],
    ["comma", ev(",", "Comma", { ctrlKey: true }), false, c(",")],
    ["no modifier still yields a chord", ev("Escape", "Escape"), false, c("Escape", { mod: false })],
    ["dead key", ev("Dead", "Quote", { ctrlKey: true }), false, null],
    ["unidentified key", ev("Unidentified", "", { ctrlKey: true }), false, null],
    ["bare modifier", ev("Control", "ControlLeft", { ctrlKey: true }), false, null],
    ["AltGraph", ev("AltGraph", "AltRight", { altKey: true, ctrlKey: true }), false, null],
    ["composition", ev("k", "KeyK", { ctrlKey: true, isComposing: true }), false, null],
    ["input-method key code", ev("k", "KeyK", { ctrlKey: true, keyCode: 229 }), false, null],
    ["Control held on macOS", ev("k", "KeyK", { metaKey: true, ctrlKey: true }), true, null],
    ["Super held elsewhere", ev("k", "KeyK", { metaKey: true, ctrlKey: true }), false, null],
  ])("%s", (_name, e, mac, want) => {
    expect(chordFromKey(e, mac)).toEqual(want);
  });

  it("every default runs its own action and none is reserved", () => {
    expect(ACTIONS).toHaveLength(15);
    for (const a of ACTIONS) {
      expect(actionOfChord(DEFAULT_CHORDS[a], DEFAULT_CHORDS)).toBe(a);
      expect(reservedOwner(DEFAULT_CHORDS[a])).toBeNull();
    }
    expect(actionOfChord(c("k", { mod: false }), DEFAULT_CHORDS)).toBeNull();
  });
});

describe("reserved chords", () => {
  it.each<[Chord, string | null]>([
    [c("1"), "hostTabs"],
    [c("9"), "hostTabs"],
    [c("t"), "hostTabs"],
    [c("w"), "hostTabs"],
    [c("["), "hostTabs"],
    [c("]"), "hostTabs"],
    [c("c"), "browser"],
    [c("="), "browser"],
    [c("0"), "browser"],
    [c("Tab"), "browser"],
    [c("Tab", { shift: true }), "browser"],
    [c("z", { shift: true }), "browser"],
    [c("{", { shift: true }), "browser"],
    [c("ArrowLeft", { alt: true }), "browser"],
    [c("ArrowRight", { alt: true }), "browser"],
    [c("ArrowUp", { alt: true }), null],
    [c("1", { alt: true }), null],
    [c("t", { shift: true }), null],
    [c("g"), null],
    [c("c", { mod: false }), null],
  ])("%j → %s", (chord, owner) => {
    expect(reservedOwner(chord)).toBe(owner);
  });
});

describe("overrides and the recorder", () => {
  it("keeps only well-formed chords of known actions", () => {
    const raw = JSON.stringify({
      jump: c("g"),
      nope: c("y"),
      toggleView: { mod: true, alt: false, shift: false, key: "" },
      toggleRail: { mod: "yes", alt: false, shift: false, key: "u" },
      focusInput: { mod: false, alt: true, shift: false, key: "o", extra: 1 },
    });
    expect(parseOverrides(raw)).toEqual({ jump: c("g"), focusInput: c("o", { mod: false, alt: true }) });
    expect(parseOverrides("[1]")).toEqual({});
    expect(parseOverrides("{bad")).toEqual({});
    expect(parseOverrides(null)).toEqual({});
    expect(currentChords({ jump: c("g") }).jump).toEqual(c("g"));
  });

  it.each<[string, Chord, object]>([
    ["Escape cancels", c("Escape", { mod: false }), { kind: "cancel" }],
    ["needs the modifier", c("g", { mod: false }), { kind: "needsMod" }],
    ["reserved names its owner", c("w"), { kind: "taken", owner: "hostTabs" }],
    ["another action's chord names it", c("j"), { kind: "taken", owner: "toggleView" }],
    ["a free chord is stored", c("g"), { kind: "set", overrides: { focusInput: c("o"), jump: c("g") } }],
    ["the default removes the override", c("k"), { kind: "set", overrides: { focusInput: c("o") } }],
  ])("%s", (_n, chord, want) => {
    expect(recordChord("jump", chord, { focusInput: c("o"), jump: c("x") })).toEqual(want);
  });

  it("the old default of an overridden action is free again", () => {
    expect(recordChord("jump", c("i"), { focusInput: c("o") })).toMatchObject({ kind: "set" });
    expect(overridesText({})).toBeNull();
    expect(JSON.parse(overridesText({ jump: c("g") })!)).toEqual({ jump: c("g") });
  });
});

describe("accelerators and font size keys", () => {
  it.each<[Chord, string | undefined]>([
    [c("k"), "CmdOrCtrl+k"],
    [c("b", { alt: true }), "CmdOrCtrl+Alt+b"],
    [c("Enter", { shift: true }), "CmdOrCtrl+Shift+Enter"],
    [c("p", { alt: true, shift: true }), "CmdOrCtrl+Alt+Shift+p"],
    [c(" "), "CmdOrCtrl+Space"],
    [c("k", { mod: false, alt: true }), undefined],
  ])("%j → %s", (chord, want) => {
    expect(acceleratorOf(chord)).toBe(want);
  });

  it.each<[KeyEventLike, boolean, string | null]>([
    [ev("=", "Equal", { ctrlKey: true }), false, "bigger"],
    [ev("+", "Equal", { ctrlKey: true, shiftKey: true }), false, "bigger"],
    [ev("+", "NumpadAdd", { metaKey: true }), true, "bigger"],
    [ev("ß", "Minus", { ctrlKey: true }), false, "smaller"],
    [ev("_", "Minus", { ctrlKey: true, shiftKey: true }), false, "smaller"],
    [ev("-", "NumpadSubtract", { ctrlKey: true }), false, "smaller"],
    [ev("0", "Digit0", { ctrlKey: true }), false, "reset"],
    [ev("Insert", "Numpad0", { ctrlKey: true }), false, "reset"],
    [ev("=", "Equal", { ctrlKey: true, altKey: true }), false, null],
    [ev("=", "Equal", { metaKey: true }), false, null],
    [ev("=", "Equal"), false, null],
  ])("%j (mac %s) → %s", (e, mac, want) => {
    expect(fontSizeKey(e, mac)).toBe(want);
  });

  it("font size stays within 8..24 and resets to 13", () => {
    expect([nextFontSize(13, "bigger"), nextFontSize(24, "bigger"), nextFontSize(8, "smaller"), nextFontSize(20, "reset")]).toEqual([14, 24, 8, 13]);
  });
});

describe("chord labels", () => {
  it.each<[Chord, boolean, string]>([
    [{ mod: true, alt: true, shift: false, key: "b" }, false, "Ctrl+Alt+B"],
    [{ mod: true, alt: false, shift: true, key: "Enter" }, false, "Ctrl+Shift+Enter"],
    [{ mod: true, alt: true, shift: false, key: "ArrowUp" }, true, "⌥⌘↑"],
    [{ mod: true, alt: false, shift: false, key: "," }, true, "⌘,"],
    [{ mod: false, alt: true, shift: false, key: " " }, false, "Alt+Space"],
  ])("%j on macOS %s reads %s", (c, mac, want) => {
    expect(chordLabel(c, mac)).toBe(want);
  });
});
