// Files a paste brings. A page in the shell cannot see files the user copied
// in the file manager, so there the shell's clipboard reader is asked; in a
// Chromium-family browser the clipboard API gives copied images.
import { commandBridge } from "../platform/bridge";
import { browserClipboard, readBrowserClipboardImages } from "./browserClipboard";
import { readShellClipboardFiles } from "./clipboardFiles";

/** True when a paste without files may still bring some through the shell. */
export function shellMayHaveFiles(): boolean {
  return commandBridge() !== null;
}

/** True when the clipboard can be read for files beyond what a paste event carries. */
export function clipboardMayHaveFiles(): boolean {
  return shellMayHaveFiles() || browserClipboard() !== null;
}

/** The clipboard's files: the shell's reader in the shell, else the browser's images, else none. */
export function readClipboardFiles(): Promise<File[]> {
  return shellMayHaveFiles() ? readShellClipboardFiles() : readBrowserClipboardImages();
}

/**
 * Whether a paste event that carries no files should read the clipboard: in
 * the shell always (copied files never reach the event); in a browser only
 * when the event has no text either, so a text paste never asks for
 * clipboard access.
 */
export function pasteShouldRead(hasText: boolean): boolean {
  if (shellMayHaveFiles()) return true;
  return !hasText && browserClipboard() !== null;
}

/** The files the paste event carries, else the clipboard's files when the paste should read them. */
export async function filesOfPaste(carried: readonly File[], hasText = false, read: () => Promise<File[]> = readClipboardFiles): Promise<File[]> {
  if (carried.length > 0) return [...carried];
  return pasteShouldRead(hasText) ? read() : [];
}

/** Control+V with no other modifier. */
export function isControlV(e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }): boolean {
  return e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "v";
}
