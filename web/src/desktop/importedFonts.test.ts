import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deleteFont, importedFontsStore, importFont, loadImportedFonts, parseStoredFonts, type FontBackend, type FontFaces } from "./importedFonts";
import { FONT_ERRORS, type FontRecord } from "./fontImport";
import { installFakeShell, type FakeShell } from "./testBridge";

import { getTerminalPrefs, setTerminalPrefs } from "../terminal/prefs";

const rec = (id: string, data = btoa("font")): FontRecord => ({ id: `imported-${id}`, name: id, data });
const file = (name: string, text: string) => ({ name, size: text.length, arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer });

class Backend implements FontBackend {
  fonts: FontRecord[] = [];
  async list() {
    return [...this.fonts];
  }
  async put(f: FontRecord) {
    this.fonts.push(f);
  }
  async remove(id: string) {
    this.fonts = this.fonts.filter((f) => f.id !== id);
  }
}

/** Faces whose bytes start with "bad" do not load. */
class Faces implements FontFaces {
  added: string[] = [];
  async load(id: string, bytes: Uint8Array) {
    return new TextDecoder().decode(bytes).startsWith("bad") ? null : id;
  }
  add(face: unknown) {
    this.added.push(face as string);
  }
  remove(id: string) {
    this.added = this.added.filter((f) => f !== id);
  }
}

let mem: Map<string, string>;
beforeEach(() => {
  mem = new Map();
  vi.stubGlobal("localStorage", { getItem: (k: string) => mem.get(k) ?? null, setItem: (k: string, v: string) => void mem.set(k, v), removeItem: (k: string) => void mem.delete(k) });
  importedFontsStore.set([]);
});
afterEach(() => vi.unstubAllGlobals());

describe("the shell's font store answers", () => {
  it("keeps well-formed records once each and skips the rest", () => {
    const good = rec("a");
    const answer = [JSON.stringify(good), "{broken", JSON.stringify({ id: "other-x", name: "x", data: "" }), 7, JSON.stringify(good), JSON.stringify(rec("b"))];
    expect(parseStoredFonts(answer)).toEqual([good, rec("b")]);
    expect(parseStoredFonts(null)).toEqual([]);
  });
});

describe("imported fonts", () => {
  it("load at start without the records that are no font", async () => {
    const backend = new Backend();
    backend.fonts = [rec("a"), rec("bad", btoa("bad bytes")), rec("c")];
    const faces = new Faces();
    await loadImportedFonts(backend, faces);
    expect(faces.added).toEqual(["imported-a", "imported-c"]);
    expect(importedFontsStore.get().map((f) => f.name)).toEqual(["a", "c"]);
  });

  it("import once, refuse what does not load, and store nothing then", async () => {
    const backend = new Backend();
    const faces = new Faces();
    const first = await importFont(file("Mono.ttf", "glyphs"), backend, faces);
    const again = await importFont(file("Copy.otf", "glyphs"), backend, faces);
    expect(again).toEqual(first);
    expect(backend.fonts).toEqual([first]);
    await expect(importFont(file("Broken.ttf", "bad data"), backend, faces)).rejects.toThrow(FONT_ERRORS.unreadable);
    await expect(importFont(file("notes.txt", "x"), backend, faces)).rejects.toThrow(FONT_ERRORS.type);
    expect(backend.fonts).toEqual([first]);
    expect(faces.added).toEqual([first.id]);
    expect(importedFontsStore.get()).toEqual([first]);
  });

  it("deleting resets the font preference that used it, and only that one", async () => {
    const backend = new Backend();
    const faces = new Faces();
    const a = await importFont(file("A.ttf", "aaa"), backend, faces);
    const b = await importFont(file("B.ttf", "bbb"), backend, faces);
    setTerminalPrefs({ ...getTerminalPrefs(), uiFont: a.id, terminalFont: b.id });
    await deleteFont(a.id, backend, faces);
    expect(getTerminalPrefs()).toMatchObject({ uiFont: "", terminalFont: b.id });
    expect(backend.fonts).toEqual([b]);
    expect(faces.added).toEqual([b.id]);
  });
});

describe("through the shell", () => {
  let shell: FakeShell;
  afterEach(() => shell.remove());

  it("stores the record's JSON under its id and deletes with a null value", async () => {
    shell = installFakeShell();
    const faces = new Faces();
    const font = await importFont(file("Mono.ttf", "glyphs"), undefined, faces);
    await deleteFont(font.id, undefined, faces);
    expect(shell.calls).toEqual([
      { command: "imported_fonts", args: { id: font.id, value: JSON.stringify(font) } },
      { command: "imported_fonts", args: { id: font.id, value: null } },
    ]);
  });
});
