// Imported fonts: kept by the shell (or, in a plain browser, in IndexedDB),
// loaded as font faces named by their id and offered in the font lists.
import { commandBridge, invokeCommand } from "../platform/bridge";
import { checkFontImport, type FontFileLike, type FontRecord } from "./fontImport";
import { updateTerminalPrefs } from "../terminal/fontPrefs";
import { createStore } from "../storage/store";
import { getTerminalPrefs } from "../terminal/prefs";

export interface FontBackend {
  list(): Promise<FontRecord[]>;
  put(font: FontRecord): Promise<void>;
  remove(id: string): Promise<void>;
}

export interface FontFaces {
  /** Loads bytes as a face named `id`; null when they are no font. */
  load(id: string, bytes: Uint8Array): Promise<unknown | null>;
  add(face: unknown): void;
  remove(id: string): void;
}

function isRecord(v: unknown): v is FontRecord {
  if (!v || typeof v !== "object") return false;
  const r = v as Record<string, unknown>;
  return typeof r.id === "string" && r.id.startsWith("imported-") && typeof r.name === "string" && typeof r.data === "string";
}

/** The shell's store answers one JSON text per font; a text that does not parse is skipped. */
export function parseStoredFonts(answer: unknown): FontRecord[] {
  if (!Array.isArray(answer)) return [];
  const out: FontRecord[] = [];
  for (const text of answer) {
    if (typeof text !== "string") continue;
    try {
      const v: unknown = JSON.parse(text);
      if (isRecord(v) && !out.some((f) => f.id === v.id)) out.push({ id: v.id, name: v.name, data: v.data });
    } catch {
      // another page's broken record must not hide the rest
    }
  }
  return out;
}

const shellBackend: FontBackend = {
  list: async () => parseStoredFonts(await invokeCommand("imported_fonts", { id: null, value: null })),
  put: async (f) => void (await invokeCommand("imported_fonts", { id: f.id, value: JSON.stringify(f) })),
  remove: async (id) => void (await invokeCommand("imported_fonts", { id, value: null })),
};

function request<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((ok, fail) => {
    r.onsuccess = () => ok(r.result);
    r.onerror = () => fail(r.error ?? new Error("IndexedDB request failed"));
  });
}

async function fontsDb(): Promise<IDBDatabase> {
  const open = indexedDB.open("zorvi-fonts", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("fonts", { keyPath: "id" });
  return request(open);
}

async function inStore<T>(mode: IDBTransactionMode, act: (s: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await fontsDb();
  try {
    return await request(act(db.transaction("fonts", mode).objectStore("fonts")));
  } finally {
    db.close();
  }
}

const browserBackend: FontBackend = {
  list: async () => ((await inStore("readonly", (s) => s.getAll())) as unknown[]).filter(isRecord),
  put: async (f) => void (await inStore("readwrite", (s) => s.put(f))),
  remove: async (id) => void (await inStore("readwrite", (s) => s.delete(id))),
};

export function fontBackend(): FontBackend | null {
  if (commandBridge()) return shellBackend;
  return typeof indexedDB === "object" && indexedDB ? browserBackend : null;
}

export function bytesOfBase64(data: string): Uint8Array<ArrayBuffer> {
  const s = atob(data);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

export const documentFaces: FontFaces = {
  async load(id, bytes) {
    try {
      const face = new FontFace(id, bytes.slice().buffer);
      await face.load();
      return face;
    } catch {
      return null;
    }
  },
  add: (face) => void document.fonts.add(face as FontFace),
  remove(id) {
    for (const f of [...document.fonts]) if (f.family === id || f.family === `"${id}"`) document.fonts.delete(f);
  },
};

export const importedFontsStore = createStore<FontRecord[]>([]);

/** Lists the stored fonts and adds their faces; a record that fails to load is left out. */
export async function loadImportedFonts(backend = fontBackend(), faces = documentFaces): Promise<void> {
  if (!backend) return;
  const loaded: FontRecord[] = [];
  for (const f of await backend.list()) {
    const face = await faces.load(f.id, bytesOfBase64(f.data));
    if (!face) continue;
    faces.add(face);
    loaded.push(f);
  }
  importedFontsStore.set(loaded);
}

/** Imports a file; resolves to the font (new or already there), rejects with the message to show. */
export async function importFont(file: FontFileLike, backend = fontBackend(), faces = documentFaces): Promise<FontRecord> {
  if (!backend) throw new Error("no font store");
  let face: unknown = null;
  const r = await checkFontImport(file, importedFontsStore.get(), async (id, bytes) => !!(face = await faces.load(id, bytes)));
  if (r.kind === "error") throw new Error(r.message);
  if (r.kind === "existing") return r.font;
  await backend.put(r.font);
  faces.add(face);
  importedFontsStore.set((all) => [...all, r.font]);
  return r.font;
}

/** Removes a font; a font preference that used it goes back to the default. */
export async function deleteFont(id: string, backend = fontBackend(), faces = documentFaces): Promise<void> {
  if (!backend) throw new Error("no font store");
  await backend.remove(id);
  faces.remove(id);
  importedFontsStore.set((all) => all.filter((f) => f.id !== id));
  const p = getTerminalPrefs();
  if (p.uiFont === id || p.terminalFont === id) {
    updateTerminalPrefs({ uiFont: p.uiFont === id ? "" : p.uiFont, terminalFont: p.terminalFont === id ? "" : p.terminalFont });
  }
}
