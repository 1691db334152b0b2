// The shell's desktop global and command bridge, looked up at every use so a
// page that outlives (or predates) the shell's scripts never holds a stale one.

export interface DesktopGlobal {
  version?: unknown;
  os?: unknown;
  arch?: unknown;
  glass?: unknown;
  terminalRenderer?: unknown;
}

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export const NOT_IN_DESKTOP = "Not running in Zorvi Desktop";

type Globals = { __ZORVI_DESKTOP__?: unknown; __ZORVI__?: { core?: { invoke?: unknown } } };

/** The page runs inside the desktop shell. */
export function isDesktop(): boolean {
  return typeof globalThis === "object" && "__ZORVI_DESKTOP__" in globalThis;
}

export function desktopGlobal(): DesktopGlobal | null {
  if (!isDesktop()) return null;
  const g = (globalThis as Globals).__ZORVI_DESKTOP__;
  return g && typeof g === "object" ? (g as DesktopGlobal) : {};
}

export function commandBridge(): Invoke | null {
  const core = (globalThis as Globals).__ZORVI__?.core;
  const fn = core?.invoke;
  if (typeof fn !== "function") return null;
  return (command, args) => Promise.resolve(fn.call(core, command, args ?? {}));
}

/** Invokes a page command; without the bridge the promise rejects with NOT_IN_DESKTOP. */
export function invokeCommand(command: string, args?: Record<string, unknown>): Promise<unknown> {
  const invoke = commandBridge();
  if (!invoke) return Promise.reject(new Error(NOT_IN_DESKTOP));
  try {
    return invoke(command, args);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** The shell's side of settings and menus needs both the global and the bridge. */
export function shellBridge(): Invoke | null {
  return isDesktop() ? commandBridge() : null;
}
