// The terminal emulator: xterm.js with its fit, GPU, clipboard and link
// add-ons, dressed in the user's font and the active theme. Loaded on demand
// with the session page's terminal.
import "@xterm/xterm/css/xterm.css";
import { Terminal, type ITheme } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { ClipboardAddon, type ClipboardSelectionType, type IClipboardProvider } from "@xterm/addon-clipboard";
import { WebLinksAddon } from "@xterm/addon-web-links";
import type { TermLike } from "./attachment";
import { ColorSchemeState, schemeReport, type SchemeMode } from "./colorScheme";
import { safeLink } from "./links";

import { fontStack } from "./fontPrefs";
import { desktopRenderer, type TerminalPrefs } from "./prefs";

export const SCROLLBACK = 5_000;

const DARK_ANSI = ["#1d2026", "#f87171", "#4ade80", "#fbbf24", "#7c9cff", "#c084fc", "#22d3ee", "#d4d8e0",
  "#4b5263", "#fca5a5", "#86efac", "#fde68a", "#a5b8ff", "#d8b4fe", "#67e8f9", "#ffffff"];
const LIGHT_ANSI = ["#1f2328", "#c62828", "#2e7d32", "#9a6700", "#3b63e6", "#8e24aa", "#00838f", "#6e7781",
  "#57606a", "#e53935", "#43a047", "#b58900", "#5a7cf0", "#ab47bc", "#0097a7", "#8c959f"];
const ANSI_NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
  "brightBlack", "brightRed", "brightGreen", "brightYellow", "brightBlue", "brightMagenta", "brightCyan", "brightWhite"] as const;

/** The terminal colours of the page's current theme (read from its CSS variables). */
export function themeColors(root: HTMLElement = document.documentElement): { mode: SchemeMode; theme: ITheme } {
  const css = getComputedStyle(root);
  const v = (n: string, d: string) => css.getPropertyValue(`--color-${n}`).trim() || d;
  const mode: SchemeMode = root.dataset.theme === "light" ? "light" : "dark";
  const ansi = mode === "dark" ? DARK_ANSI : LIGHT_ANSI;
  const theme: ITheme = {
    background: v("sidebar", mode === "dark" ? "#13161c" : "#f6f7f9"),
    foreground: v("text", mode === "dark" ? "#e6e8ee" : "#141821"),
    cursor: v("accent", "#7c9cff"),
    cursorAccent: v("sidebar", "#13161c"),
    selectionBackground: v("selected", "rgba(124,156,255,.25)"),
  };
  ANSI_NAMES.forEach((n, i) => ((theme as Record<string, string>)[n] = ansi[i]!));
  return { mode, theme };
}

/**
 * Programs may put text on the clipboard (OSC 52) but never read it: the
 * clipboard holds what the user copied elsewhere, and the program may run on
 * another machine.
 */
const writeOnlyClipboard: IClipboardProvider = {
  readText: () => "",
  writeText: (selection: ClipboardSelectionType, text: string) => {
    if (selection === "c") return navigator.clipboard?.writeText(text).catch(() => undefined);
  },
};

/** The shell can rule out the GPU renderer (where WebGL misbehaves); then DOM always. */
function rendererFor(p: TerminalPrefs): "webgl" | "dom" {
  return desktopRenderer() === "dom" ? "dom" : p.renderer;
}

/**
 * xterm.js reveals its scrollbar, and re-arms the timer that hides it again,
 * for every line that output scrolls: in a flood that is a timer per line.
 * The scrollbar still shows when the pointer is over it or the wheel turns.
 * Reached through the emulator's internals, so it is skipped when they change.
 */
function quietScrollbar(term: Terminal): void {
  const core = (term as unknown as { _core?: { _viewport?: { _scrollableElement?: { setRevealOnScroll?: (on: boolean) => void } } } })._core;
  core?._viewport?._scrollableElement?.setRevealOnScroll?.(false);
}

export interface XtermView extends TermLike {
  readonly element: HTMLElement;
  readonly term: Terminal;
  readonly scheme: ColorSchemeState;
  /** Puts the terminal into a container (first time: opens it there). */
  mount(container: HTMLElement): void;
  setPrefs(p: TerminalPrefs): void;
  /** Re-reads the theme's colours; returns them for the mode-2031 reports. */
  applyTheme(): { mode: SchemeMode; fg: string; bg: string };
  onInput(fn: (data: string) => void): void;
  rowHeight(): number;
  tracksMouse(): boolean;
  /** The program switched to the alternate screen (tmux, vim, less). */
  altScreen(): boolean;
  /** The selected text, "" when nothing is selected. */
  selection(): string;
  clearSelection(): void;
  renderer(): "webgl" | "dom";
}

export function createXterm(prefs: TerminalPrefs, opts: { desktop: boolean; openLink: (url: string) => void }): XtermView {
  const element = document.createElement("div");
  element.className = "terminal-host";
  const { theme } = themeColors();
  const term = new Terminal({
    allowProposedApi: true,
    scrollback: SCROLLBACK,
    fontFamily: fontStack(prefs.terminalFont),
    fontSize: prefs.fontSize,
    cursorStyle: prefs.cursorStyle,
    cursorBlink: prefs.cursorBlink,
    macOptionIsMeta: prefs.macOptionIsMeta,
    rightClickSelectsWord: !opts.desktop,
    theme,
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new ClipboardAddon(undefined, writeOnlyClipboard));
  term.loadAddon(new WebLinksAddon((_e, uri) => {
    const url = safeLink(uri);
    if (url) opts.openLink(url);
  }));
  const scheme = new ColorSchemeState();
  let inputFn: (data: string) => void = () => undefined;
  let webgl: { dispose(): void } | null = null;
  let opened = false;
  let wantedRenderer = rendererFor(prefs);

  // colour-scheme query, mode 2031 and its DECRQM, and a full reset
  term.parser.registerCsiHandler({ prefix: "?", final: "n" }, (params) => {
    if (params[0] !== 996) return false;
    inputFn(schemeReport(themeColors().mode));
    return true;
  });
  term.parser.registerCsiHandler({ prefix: "?", final: "h" }, (params) => (scheme.setMode(params, true), false));
  term.parser.registerCsiHandler({ prefix: "?", final: "l" }, (params) => (scheme.setMode(params, false), false));
  term.parser.registerCsiHandler({ prefix: "?", intermediates: "$", final: "p" }, (params) => {
    if (params[0] !== 2031) return false;
    inputFn(scheme.modeReport());
    return true;
  });
  term.parser.registerEscHandler({ final: "c" }, () => (scheme.reset(), false));
  term.onData((d) => inputFn(d));
  term.onBinary((d) => inputFn(d));

  const loadRenderer = async () => {
    if (!opened) return;
    if (wantedRenderer !== "webgl") {
      webgl?.dispose();
      webgl = null;
      return;
    }
    if (webgl) return;
    try {
      const { WebglAddon } = await import("@xterm/addon-webgl");
      if (wantedRenderer !== "webgl" || webgl) return;
      const addon = new WebglAddon();
      addon.onContextLoss(() => {
        addon.dispose();
        if (webgl === addon) webgl = null;
      });
      term.loadAddon(addon);
      webgl = addon;
    } catch {
      webgl = null; // the DOM renderer stays
    }
  };

  const view: XtermView = {
    element,
    term,
    scheme,
    get cols() {
      return term.cols;
    },
    get rows() {
      return term.rows;
    },
    write(data, done) {
      term.write(data, done);
    },
    resize(cols, rows) {
      term.resize(cols, rows);
    },
    clear() {
      term.reset();
    },
    focus() {
      term.focus();
    },
    dispose() {
      webgl?.dispose();
      term.dispose();
      element.remove();
    },
    fit() {
      if (element.isConnected && element.clientWidth > 0) fit.fit();
    },
    fitSize() {
      if (!element.isConnected || element.clientWidth === 0) return null;
      const d = fit.proposeDimensions();
      return d && Number.isFinite(d.cols) && Number.isFinite(d.rows) ? { cols: d.cols, rows: d.rows } : null;
    },
    mount(container) {
      if (element.parentElement !== container) container.appendChild(element);
      if (!opened) {
        term.open(element);
        opened = true;
        quietScrollbar(term);
        void loadRenderer();
      }
    },
    setPrefs(p) {
      term.options.fontFamily = fontStack(p.terminalFont);
      term.options.fontSize = p.fontSize;
      term.options.cursorStyle = p.cursorStyle;
      term.options.cursorBlink = p.cursorBlink;
      term.options.macOptionIsMeta = p.macOptionIsMeta;
      wantedRenderer = rendererFor(p);
      void loadRenderer();
    },
    applyTheme() {
      const { mode, theme: t } = themeColors();
      term.options.theme = t;
      return { mode, fg: t.foreground ?? "", bg: t.background ?? "" };
    },
    onInput(fn) {
      inputFn = fn;
    },
    rowHeight() {
      const h = element.querySelector(".xterm-screen")?.clientHeight ?? 0;
      return term.rows > 0 && h > 0 ? h / term.rows : 16;
    },
    tracksMouse() {
      return term.modes.mouseTrackingMode !== "none";
    },
    altScreen() {
      return term.buffer.active.type === "alternate";
    },
    selection() {
      return term.hasSelection() ? term.getSelection() : "";
    },
    clearSelection() {
      term.clearSelection();
    },
    renderer() {
      return webgl ? "webgl" : "dom";
    },
  };
  return view;
}
