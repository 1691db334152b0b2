// Checks for a font file the user imports, in the order the user meets them.
import { toBase64 } from "../platform/base64";
import { sha256Hex } from "./sha256";

export interface FontRecord {
  id: string;
  name: string;
  data: string;
}

export const FONT_ERRORS = {
  type: "Choose an OTF or TTF font file.",
  size: "Font files must be between 1 byte and 20 MB.",
  count: "Remove an imported font before adding another (50 maximum).",
  unreadable: "This file could not be read as an OTF or TTF font.",
} as const;

export const MAX_FONT_BYTES = 20 * 1024 * 1024;
export const MAX_FONTS = 50;

export interface FontFileLike {
  name: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export type FontImport = { kind: "error"; message: string } | { kind: "existing"; font: FontRecord } | { kind: "new"; font: FontRecord };

/** `loads` tries the bytes as a font face and tells whether the browser accepted them. */
export async function checkFontImport(file: FontFileLike, imported: FontRecord[], loads: (id: string, bytes: Uint8Array) => Promise<boolean>): Promise<FontImport> {
  const ending = /\.(otf|ttf)$/i.exec(file.name);
  if (!ending) return { kind: "error", message: FONT_ERRORS.type };
  if (file.size < 1 || file.size > MAX_FONT_BYTES) return { kind: "error", message: FONT_ERRORS.size };
  if (imported.length >= MAX_FONTS) return { kind: "error", message: FONT_ERRORS.count };
  const bytes = new Uint8Array(await file.arrayBuffer());
  const id = "imported-" + (await sha256Hex(bytes));
  const known = imported.find((f) => f.id === id);
  if (known) return { kind: "existing", font: known };
  let ok: boolean;
  try {
    ok = await loads(id, bytes);
  } catch {
    ok = false;
  }
  if (!ok) return { kind: "error", message: FONT_ERRORS.unreadable };
  return { kind: "new", font: { id, name: file.name.slice(0, ending.index), data: toBase64(bytes) } };
}
