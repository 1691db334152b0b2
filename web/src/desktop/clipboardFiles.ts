// Files the user copied on this machine, read through the shell because a
// page cannot see file items on the system clipboard.
import { commandBridge } from "../platform/bridge";

interface Listing {
  changeCount: number;
  files: { name: string; mimeType: string }[];
}

function listing(v: unknown): Listing | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.changeCount !== "number" || !Array.isArray(o.files)) return null;
  const files = o.files.filter(
    (f): f is { name: string; mimeType: string } => !!f && typeof f === "object" && typeof f.name === "string" && typeof f.mimeType === "string",
  );
  return files.length === o.files.length ? { changeCount: o.changeCount, files } : null;
}

function bytesOf(v: unknown): Uint8Array<ArrayBuffer> | null {
  if (v instanceof ArrayBuffer) return new Uint8Array(v);
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength) as ArrayBuffer);
  if (Array.isArray(v) && v.every((x) => Number.isInteger(x) && x >= 0 && x < 256)) return Uint8Array.from(v as number[]);
  return null;
}

/** The clipboard's files as File objects; any failure yields none. */
export async function readShellClipboardFiles(): Promise<File[]> {
  const invoke = commandBridge();
  if (!invoke) return [];
  try {
    const list = listing(await invoke("clipboard_files"));
    if (!list) return [];
    const out: File[] = [];
    for (let index = 0; index < list.files.length; index++) {
      const bytes = bytesOf(await invoke("clipboard_file", { changeCount: list.changeCount, index }));
      if (!bytes) return [];
      const { name, mimeType } = list.files[index];
      out.push(new File([bytes], name, { type: mimeType }));
    }
    return out;
  } catch {
    return [];
  }
}
