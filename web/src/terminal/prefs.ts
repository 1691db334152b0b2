// Font, cursor, renderer and multiplexer preferences of terminals, and the
// views that hear when the settings change them.
import { useSyncExternalStore } from "react";
import { desktopGlobal } from "../platform/bridge";
import { KEYS, clampNumber, isRecord, readJSON, writeJSON } from "../storage/storage";
import { watched } from "../storage/watched";

export type CursorStyle = "block" | "bar" | "underline";

export interface TerminalPrefs {
  uiFont: string;
  terminalFont: string;
  appFontSize: number;
  fontSize: number;
  cursorStyle: CursorStyle;
  renderer: "webgl" | "dom";
  cursorBlink: boolean;
  hideHerdrSidebar: boolean;
  herdrPaneStreams: boolean;
  tmuxPaneStreams: boolean;
  macOptionIsMeta: boolean;
}

export const FONT_SIZE_MIN = 8;
export const FONT_SIZE_MAX = 24;
export const FONT_SIZE_DEFAULT = 13;

/** The shell can rule out the GPU renderer (where WebGL misbehaves). */
export function desktopRenderer(): "webgl" | "dom" {
  return desktopGlobal()?.terminalRenderer === "dom" ? "dom" : "webgl";
}

export function normalizeTerminalPrefs(v: unknown, defaultRenderer: "webgl" | "dom" = desktopRenderer()): TerminalPrefs {
  const r = isRecord(v) ? v : {};
  const str = (x: unknown) => (typeof x === "string" ? x : "");
  const bool = (x: unknown, d: boolean) => (typeof x === "boolean" ? x : d);
  const size = (x: unknown) =>
    typeof x === "number" ? clampNumber(x, FONT_SIZE_MIN, FONT_SIZE_MAX, FONT_SIZE_DEFAULT, true) : null;
  const fontSize = size(r.fontSize) ?? FONT_SIZE_DEFAULT;
  const cursor = r.cursorStyle;
  return {
    uiFont: str(r.uiFont),
    terminalFont: str(r.terminalFont),
    fontSize,
    appFontSize: size(r.appFontSize) ?? fontSize,
    cursorStyle: cursor === "bar" || cursor === "underline" || cursor === "block" ? cursor : "block",
    renderer: r.renderer === "webgl" || r.renderer === "dom" ? r.renderer : defaultRenderer,
    cursorBlink: bool(r.cursorBlink, true),
    hideHerdrSidebar: bool(r.hideHerdrSidebar, false),
    herdrPaneStreams: bool(r.herdrPaneStreams, false),
    tmuxPaneStreams: bool(r.tmuxPaneStreams, false),
    macOptionIsMeta: bool(r.macOptionIsMeta, false),
  };
}

export function getTerminalPrefs(): TerminalPrefs {
  return normalizeTerminalPrefs(readJSON(KEYS.terminalPrefs));
}

export function setTerminalPrefs(p: TerminalPrefs): void {
  writeJSON(KEYS.terminalPrefs, p);
}

const terminal = watched(getTerminalPrefs);
export const notifyTerminalPrefs = () => terminal.notify();
export const useTerminalPrefs = (): TerminalPrefs => useSyncExternalStore(terminal.subscribe, terminal.get);
