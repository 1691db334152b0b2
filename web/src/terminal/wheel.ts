// Where mouse-wheel movement goes, and whole scroll lines for a herdr control
// stream.

export const MAX_SCROLL_LINES = 1000;

export type WheelMode = 0 | 1 | 2; // pixel, line, page (WheelEvent.deltaMode)

export class WheelAccumulator {
  private acc = 0;

  /** Adds one wheel event; returns the scroll to send, if any. */
  add(deltaY: number, mode: WheelMode, rowHeight: number): { direction: "up" | "down"; lines: number } | null {
    const lines = mode === 1 ? deltaY : mode === 2 ? deltaY * 3 : deltaY / Math.max(rowHeight, 1);
    if (lines === 0) return null;
    if (this.acc !== 0 && Math.sign(lines) !== Math.sign(this.acc)) this.acc = 0;
    this.acc += lines;
    const whole = Math.trunc(this.acc);
    if (whole === 0) return null;
    this.acc -= whole;
    return { direction: whole < 0 ? "up" : "down", lines: Math.min(Math.abs(whole), MAX_SCROLL_LINES) };
  }
}

/**
 * "program": the program tracks the mouse and gets wheel reports (tmux with
 * its mouse on scrolls its history in copy mode this way); "herdr": scroll
 * messages of a herdr control stream; "emulator": the emulator's own
 * scrollback; "swallow": nothing, because on the alternate screen the
 * emulator would turn the wheel into cursor keys, which recall shell history
 * at a prompt.
 */
export type WheelRoute = "program" | "herdr" | "emulator" | "swallow";

export function wheelRoute(s: { tracksMouse: boolean; herdrControl: boolean; altScreen: boolean }): WheelRoute {
  if (s.tracksMouse) return "program";
  if (s.herdrControl) return "herdr";
  return s.altScreen ? "swallow" : "emulator";
}
