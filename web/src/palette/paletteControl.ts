// Opening and closing the palette from anywhere (shortcuts, menus) without
// importing the view.
export type PaletteCommand = "open" | "close" | "toggle";

const EVENT = "zorvi:palette";

export function paletteCommand(cmd: PaletteCommand): void {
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
