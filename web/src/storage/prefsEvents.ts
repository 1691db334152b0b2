// Views that read preferences at render time hear here when the settings change them.
import { useSyncExternalStore } from "react";
import { getSidebarPrefs, getTerminalPrefs, type SidebarPrefs, type TerminalPrefs } from "./storage";

/** One stored value, read once and again on each notice. */
function watched<T>(read: () => T) {
  let value: T | null = null;
  const listeners = new Set<() => void>();
  return {
    notify() {
      value = read();
      for (const fn of [...listeners]) fn();
    },
    subscribe(fn: () => void) {
      listeners.add(fn);
      return () => void listeners.delete(fn);
    },
    get: (): T => (value ??= read()),
  };
}

const sidebar = watched(getSidebarPrefs);
const terminal = watched(getTerminalPrefs);

export const notifySidebarPrefs = () => sidebar.notify();
export const notifyTerminalPrefs = () => terminal.notify();
export const useSidebarPrefs = (): SidebarPrefs => useSyncExternalStore(sidebar.subscribe, sidebar.get);
export const useTerminalPrefs = (): TerminalPrefs => useSyncExternalStore(terminal.subscribe, terminal.get);
