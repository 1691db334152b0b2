import { describe, expect, it } from "vitest";
import { currentChords, DEFAULT_CHORDS, type KeyEventLike } from "./chords";
import { keyOutcome, type KeyContext } from "./shortcutKeys";
import { provideAction, runAction } from "./pageActions";

type Press = Partial<KeyEventLike> & { key: string };
const press = (p: Press): KeyEventLike => ({ metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...p });
const linux: KeyContext = { mac: false, desktop: true, chords: DEFAULT_CHORDS, inTerminal: false };
const inTerm: KeyContext = { ...linux, inTerminal: true };
const mac: KeyContext = { ...linux, mac: true };
const ctrl = (key: string, code: string, extra: Partial<KeyEventLike> = {}) => press({ key, code, ctrlKey: true, ...extra });

describe("what a key press asks of the page", () => {
  it.each<[string, KeyEventLike, KeyContext, ReturnType<typeof keyOutcome>]>([
    ["Ctrl+K outside a terminal jumps", ctrl("k", "KeyK"), linux, { kind: "action", action: "jump" }],
    ["Ctrl+K in a terminal stays a control character", ctrl("k", "KeyK"), inTerm, null],
    ["Ctrl+Shift+P in a terminal is the preview's", ctrl("P", "KeyP", { shiftKey: true }), inTerm, { kind: "action", action: "togglePreview" }],
    ["Ctrl+Shift+K in a terminal is the shifted form of Ctrl+K", ctrl("K", "KeyK", { shiftKey: true }), inTerm, { kind: "action", action: "jump" }],
    ["Ctrl+Shift+I outside a terminal too", ctrl("I", "KeyI", { shiftKey: true }), linux, { kind: "action", action: "focusInput" }],
    ["Ctrl+Shift+Z stays the redo", ctrl("Z", "KeyZ", { shiftKey: true }), inTerm, null],
    ["no shifted form on macOS", press({ key: "K", code: "KeyK", metaKey: true, shiftKey: true }), { ...mac, inTerminal: true }, null],
    ["the view switch is taken from the terminal", ctrl("j", "KeyJ"), inTerm, { kind: "action", action: "toggleView" }],
    ["Ctrl+Alt+B is no control character", ctrl("b", "KeyB", { altKey: true }), inTerm, { kind: "action", action: "toggleSidebar" }],
    ["Ctrl+, reaches the settings from a terminal", ctrl(",", "Comma"), inTerm, { kind: "action", action: "settings" }],
    ["Ctrl+Shift+Enter maximizes", ctrl("Enter", "Enter", { shiftKey: true }), linux, { kind: "action", action: "maximize" }],
    ["Ctrl+Alt+ArrowDown expands the tree", ctrl("ArrowDown", "ArrowDown", { altKey: true }), inTerm, { kind: "action", action: "expandTree" }],
    ["a Cyrillic layout still jumps by key position", ctrl("л", "KeyK"), linux, { kind: "action", action: "jump" }],
    ["Cmd+K in a terminal on macOS jumps", press({ key: "k", code: "KeyK", metaKey: true }), { ...mac, inTerminal: true }, { kind: "action", action: "jump" }],
    ["Control held on macOS is no chord", press({ key: "k", code: "KeyK", metaKey: true, ctrlKey: true }), mac, null],
    ["Control on macOS is not the modifier", ctrl("k", "KeyK"), mac, null],
    ["no modifier runs nothing", press({ key: "k", code: "KeyK" }), linux, null],
    ["a dead key runs nothing", ctrl("Dead", "BracketLeft"), linux, null],
    ["a composition runs nothing", ctrl("k", "KeyK", { isComposing: true }), linux, null],
    ["Ctrl+= in the shell is bigger text, even in a terminal", ctrl("=", "Equal"), inTerm, { kind: "font", step: "bigger" }],
    ["Ctrl+_ is smaller", ctrl("_", "Minus", { shiftKey: true }), linux, { kind: "font", step: "smaller" }],
    ["keypad plus is bigger", ctrl("+", "NumpadAdd"), linux, { kind: "font", step: "bigger" }],
    ["keypad 0 without Num Lock resets", ctrl("Insert", "Numpad0"), linux, { kind: "font", step: "reset" }],
    ["Ctrl+Alt+= is no font key", ctrl("=", "Equal", { altKey: true }), linux, null],
    ["font keys belong to the browser outside the shell", ctrl("=", "Equal"), { ...linux, desktop: false }, null],
  ])("%s", (_name, e, ctx, want) => {
    expect(keyOutcome(e, ctx)).toEqual(want);
  });

  it("follows the user's overrides and never lets one take a reserved chord", () => {
    const chords = currentChords({ jump: { mod: true, alt: false, shift: false, key: "g" }, focusInput: { mod: true, alt: false, shift: false, key: "c" } });
    const ctx = { ...linux, chords };
    expect(keyOutcome(ctrl("k", "KeyK"), ctx)).toBeNull();
    expect(keyOutcome(ctrl("g", "KeyG"), ctx)).toEqual({ kind: "action", action: "jump" });
    expect(keyOutcome(ctrl("c", "KeyC"), ctx)).toBeNull();
  });
});

describe("page actions", () => {
  it("run the provider of the moment; a withdrawn provider never runs", () => {
    const ran: string[] = [];
    expect(runAction("jump")).toBe(false);
    const offA = provideAction("jump", () => ran.push("a"));
    const offB = provideAction("jump", () => ran.push("b"));
    offA(); // an older provider going away leaves the newer one in place
    expect(runAction("jump")).toBe(true);
    offB();
    expect(runAction("jump")).toBe(false);
    expect(ran).toEqual(["b"]);
  });
});
