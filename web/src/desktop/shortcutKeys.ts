// What a key press asks of the page: a font size step, a shortcut action, or
// nothing, leaving it to the terminal or the browser.
import { actionOfChordOrShifted, chordFromKey, fontSizeKey, reservedOwner, type Action, type Chords, type FontKey, type KeyEventLike } from "./chords";
import { terminalKeepsChord } from "../terminal/keys";

export type KeyOutcome = { kind: "font"; step: FontKey } | { kind: "action"; action: Action } | null;

export interface KeyContext {
  mac: boolean;
  /** Running in the shell: only there do the font size keys belong to the page. */
  desktop: boolean;
  chords: Chords;
  /** The key goes to a focused terminal. */
  inTerminal: boolean;
}

export function keyOutcome(e: KeyEventLike, ctx: KeyContext): KeyOutcome {
  if (ctx.desktop) {
    const step = fontSizeKey(e, ctx.mac);
    if (step) return { kind: "font", step };
  }
  const chord = chordFromKey(e, ctx.mac);
  if (!chord) return null;
  // a hand-edited override must not take copy, paste or the tab keys away
  if (reservedOwner(chord)) return null;
  const action = actionOfChordOrShifted(chord, ctx.chords, ctx.mac);
  if (!action) return null;
  // control characters stay with a terminal; only the view switch is taken from it
  // (a spread would lose a real event's fields: they are getters on its prototype)
  if (ctx.inTerminal && action !== "toggleView" && terminalKeepsChord({ type: "keydown", key: e.key, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey }, ctx.mac)) return null;
  return { kind: "action", action };
}
