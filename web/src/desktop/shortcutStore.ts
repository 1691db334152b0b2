// The user's shortcut overrides, kept in storage and shared with the views
// (the settings list, the menu bar) that must follow a change at once.
import { currentChords, overridesText, parseOverrides, type Chords, type Overrides } from "./chords";
import { createStore } from "../storage/store";
import { KEYS, readText, writeText } from "../storage/storage";

export const overridesStore = createStore<Overrides>(parseOverrides(readText(KEYS.shortcuts)));

export function setOverrides(o: Overrides): void {
  writeText(KEYS.shortcuts, overridesText(o));
  overridesStore.set(o);
}

export function chordsNow(): Chords {
  return currentChords(overridesStore.get());
}
