// Files a paste brings. A page in the shell cannot see files the user copied
// in the file manager, so there the shell's clipboard reader is asked too.
import { commandBridge } from "../platform/bridge";
import { readShellClipboardFiles } from "./clipboardFiles";

/** True when a paste without files may still bring some through the shell. */
export function shellMayHaveFiles(): boolean {
  return commandBridge() !== null;
}

/** The files the paste event carries, else the clipboard's files read through the shell. */
export async function filesOfPaste(carried: readonly File[], read: () => Promise<File[]> = readShellClipboardFiles): Promise<File[]> {
  if (carried.length > 0) return [...carried];
  return shellMayHaveFiles() ? read() : [];
}

/** Control+V with no other modifier. */
export function isControlV(e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }): boolean {
  return e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "v";
}
