// Widths the sidebar and the right panel take while the user resizes them,
// by pointer or by keyboard, always within the stored range.
import { SIZES } from "./layoutPrefs";

export type ResizablePanel = "sidebarWidth" | "railWidth";

/** Keyboard step in px; with Shift the step is four times as large. */
export const RESIZE_STEP = 16;

export function clampWidth(panel: ResizablePanel, width: number): number {
  const [, min, max] = SIZES[panel];
  return Math.round(Math.min(max, Math.max(min, width)));
}

/**
 * The sidebar's edge sits at its right side and it grows from the panels'
 * left border; the right panel's edge sits at its left side and it grows
 * from the right border.
 */
export function widthAtPointer(panel: ResizablePanel, clientX: number, box: { left: number; right: number }): number {
  return clampWidth(panel, panel === "sidebarWidth" ? clientX - box.left : box.right - clientX);
}

/** The new width for a key on the edge, or null when the key does not resize. */
export function widthAfterKey(panel: ResizablePanel, width: number, key: string, shift = false): number | null {
  const [, min, max] = SIZES[panel];
  const step = shift ? RESIZE_STEP * 4 : RESIZE_STEP;
  // arrows move the edge, so the right panel grows to the left
  const grow = panel === "sidebarWidth" ? "ArrowRight" : "ArrowLeft";
  const shrink = panel === "sidebarWidth" ? "ArrowLeft" : "ArrowRight";
  switch (key) {
    case grow:
      return clampWidth(panel, width + step);
    case shrink:
      return clampWidth(panel, width - step);
    case "Home":
      return min;
    case "End":
      return max;
    default:
      return null;
  }
}

export function defaultWidth(panel: ResizablePanel): number {
  return SIZES[panel][3];
}
