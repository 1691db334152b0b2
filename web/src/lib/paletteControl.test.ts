import { expect, it } from "vitest";
import { onPaletteCommand, openPalette, togglePalette } from "./paletteControl";

it("a toggle answered by two handlers of one key press toggles once", async () => {
  const got: string[] = [];
  const off = onPaletteCommand((c) => got.push(c));
  togglePalette();
  togglePalette();
  openPalette();
  await new Promise((r) => setTimeout(r, 5));
  togglePalette();
  off();
  expect(got).toEqual(["toggle", "open", "toggle"]);
});
