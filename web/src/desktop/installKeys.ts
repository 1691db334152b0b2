// Shortcut keys and menu choices for the whole page. Listening in the capture
// phase lets the page take its chords before a focused terminal types them.
import { isDesktop } from "../platform/bridge";
import { nextFontSize, type FontKey } from "./chords";
import { onMenuChoice } from "./menuActions";
import { runAction } from "./pageActions";
import { keyOutcome } from "./shortcutKeys";
import { chordsNow } from "./shortcutStore";
import { updateTerminalPrefs } from "../terminal/fontPrefs";

import { isMacPlatform } from "./tabKeys";
import { insideTerminal } from "../terminal/keys";
import { getTerminalPrefs } from "../terminal/prefs";

export function stepFontSize(step: FontKey): void {
  updateTerminalPrefs({ fontSize: nextFontSize(getTerminalPrefs().fontSize, step) });
}

/** The shortcut recorder in the settings takes every key it is given. */
function recording(target: EventTarget | null): boolean {
  const el = target as { closest?: (sel: string) => unknown } | null;
  return !!el?.closest?.("[data-shortcut-recorder]");
}

export function installShortcutKeys(target: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.defaultPrevented || recording(e.target)) return;
    const out = keyOutcome(e, {
      mac: isMacPlatform(),
      desktop: isDesktop(),
      chords: chordsNow(),
      inTerminal: insideTerminal(e.target),
    });
    if (!out) return;
    if (out.kind === "font") stepFontSize(out.step);
    else if (!runAction(out.action)) return;
    e.preventDefault();
    e.stopPropagation();
  };
  target.addEventListener("keydown", onKey, true);
  const offMenu = onMenuChoice((c) => {
    if (!isDesktop()) return;
    if (c.kind === "font") stepFontSize(c.step);
    else if (c.kind === "action") runAction(c.action);
  }, target);
  return () => {
    target.removeEventListener("keydown", onKey, true);
    offMenu();
  };
}
