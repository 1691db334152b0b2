// Opening and closing the palette from anywhere (shortcuts, menus) without
// importing the view.
export type PaletteCommand = "open" | "close" | "toggle";

const EVENT = "zorvi:palette";
let lastToggle = -1;
let task = 0;

/**
 * Two handlers may answer one key press (the page's shortcuts and the
 * palette's own fallback binding): a second toggle in the same task is the
 * same press and is ignored.
 */
function sameTask(): boolean {
  if (lastToggle === task) return true;
  lastToggle = task;
  setTimeout(() => task++, 0);
  return false;
}

export function paletteCommand(cmd: PaletteCommand): void {
  if (cmd === "toggle" && sameTask()) return;
  window.dispatchEvent(new CustomEvent<PaletteCommand>(EVENT, { detail: cmd }));
}

export const openPalette = () => paletteCommand("open");
export const closePalette = () => paletteCommand("close");
export const togglePalette = () => paletteCommand("toggle");

export function onPaletteCommand(handler: (cmd: PaletteCommand) => void): () => void {
  const listener = (e: Event) => handler((e as CustomEvent<PaletteCommand>).detail);
  window.addEventListener(EVENT, listener);
  return () => window.removeEventListener(EVENT, listener);
}
