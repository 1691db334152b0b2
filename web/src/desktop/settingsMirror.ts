// Copies every write of a "zorvi." setting to the shell, which keeps them
// across launches (WebKit's own storage does not survive a new data folder).
import { shellBridge } from "../platform/bridge";

export const LAUNCH_KEY = "zorvi.desktop.launch";
const INSTALLED = Symbol.for("zorvi.settingsMirror");

export function isMirroredKey(key: string): boolean {
  return key.startsWith("zorvi.") && key !== LAUNCH_KEY;
}

function mirror(key: unknown, value: string | null): void {
  const k = String(key);
  if (!isMirroredKey(k)) return;
  try {
    const invoke = shellBridge();
    if (invoke) invoke("persist_setting", { key: k, value }).catch(() => undefined);
  } catch {
    // the shell's store is a convenience; the page's storage already changed
  }
}

interface StorageProto {
  setItem(this: unknown, key: string, value: string): void;
  removeItem(this: unknown, key: string): void;
}

/** Wraps the storage prototype once; only the target storage (localStorage) is mirrored. */
export function installSettingsMirror(proto: StorageProto, target: () => unknown): void {
  try {
    const marked = proto as unknown as Record<symbol, boolean>;
    if (marked[INSTALLED]) return;
    const set = proto.setItem;
    const remove = proto.removeItem;
    proto.setItem = function (this: unknown, key: string, value: string) {
      set.call(this, key, value);
      if (this === target()) mirror(key, String(value));
    };
    proto.removeItem = function (this: unknown, key: string) {
      remove.call(this, key);
      if (this === target()) mirror(key, null);
    };
    marked[INSTALLED] = true;
  } catch {
    // a locked-down storage keeps working unmirrored
  }
}

export function installWindowSettingsMirror(): void {
  if (typeof Storage === "undefined") return;
  installSettingsMirror(Storage.prototype as unknown as StorageProto, () => {
    try {
      return globalThis.localStorage;
    } catch {
      return undefined;
    }
  });
}
