// The script the shell puts into every frame, so that a same-origin preview
// that lacks it (a plain browser, or a frame loaded before the shell could
// reach it) gets the very same one: the shell packs this very file.
import PREVIEW_FRAME_SCRIPT from "../../../shell/src/page_scripts/preview_frame.js?raw";

export { PREVIEW_FRAME_SCRIPT };

/** The global the script sets once it runs in a window. */
export const FRAME_SCRIPT_MARKER = "__zorviPreviewComments";

/**
 * Runs the script in a frame's window when it is ours to reach (same origin)
 * and the script is not there yet. Answers whether it was injected.
 */
export function injectFrameScript(win: Window | null | undefined, script = PREVIEW_FRAME_SCRIPT): boolean {
  if (!win || script === "") return false;
  try {
    const w = win as Window & Record<string, unknown>;
    if (w[FRAME_SCRIPT_MARKER]) return false;
    // Function of the frame's own realm, so the script's globals are the frame's
    const Fn = (w as unknown as { Function: FunctionConstructor }).Function;
    new Fn(script)();
    return true;
  } catch {
    // another origin, a page that forbids eval, or a document being torn down
    return false;
  }
}
