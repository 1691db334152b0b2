// The waiting images, uploads and pasted blocks of each conversation's draft,
// kept in IndexedDB "zorvi-drafts" so an agent switch or a reload keeps them.
// Where IndexedDB fails they still last for the page's lifetime.
import { MAX_IMAGE_BYTES, MAX_IMAGES, type PastedImage } from "./composerExtras";
import { MAX_PASTED_BLOCKS, type Attachment } from "./composerState";

export type DraftAttachment =
  | { kind: "image"; id: string; name: string; mimeType: string; data: string; size: number }
  | { kind: "pasted"; text: string }
  | { kind: "file"; id: string; name: string; state: Attachment["state"]; error?: string; interrupted?: boolean };

export interface DraftExtras {
  pasted: string[];
  images: PastedImage[];
  attachments: Attachment[];
}

export const NO_EXTRAS: DraftExtras = { pasted: [], images: [], attachments: [] };

export function storedForm(x: DraftExtras): DraftAttachment[] {
  return [
    ...x.images.map((i): DraftAttachment => ({ kind: "image", id: i.id, name: i.name, mimeType: i.mimeType, data: i.data, size: i.size })),
    ...x.attachments.map((a): DraftAttachment => ({ kind: "file", id: a.id, name: a.name, state: a.state, error: a.error, interrupted: a.interrupted })),
    ...x.pasted.map((text): DraftAttachment => ({ kind: "pasted", text })),
  ];
}

const str = (v: unknown): v is string => typeof v === "string";
// base64 of at most the image limit: a damaged record cannot make the page hold more
const MAX_BASE64 = Math.ceil(MAX_IMAGE_BYTES / 3) * 4;

/**
 * The extras of a stored list; records of the wrong shape are dropped, the
 * limits hold, and an upload that was still running when the page went away
 * comes back as interrupted (its request is gone).
 */
export function extrasOf(v: unknown): DraftExtras {
  const out: DraftExtras = { pasted: [], images: [], attachments: [] };
  if (!Array.isArray(v)) return out;
  for (const r of v as Array<Record<string, unknown> | null>) {
    if (typeof r !== "object" || r === null) continue;
    if (r.kind === "pasted" && str(r.text) && r.text !== "" && out.pasted.length < MAX_PASTED_BLOCKS) out.pasted.push(r.text);
    else if (r.kind === "image" && str(r.id) && str(r.name) && str(r.mimeType) && r.mimeType.startsWith("image/") && str(r.data) && r.data.length <= MAX_BASE64 && out.images.length < MAX_IMAGES && !out.images.some((i) => i.id === r.id))
      out.images.push({ id: r.id, name: r.name, mimeType: r.mimeType, data: r.data, size: typeof r.size === "number" && r.size >= 0 ? r.size : 0 });
    else if (r.kind === "file" && str(r.id) && str(r.name) && !out.attachments.some((a) => a.id === r.id))
      out.attachments.push(
        r.state === "failed" && r.interrupted !== true
          ? { id: r.id, name: r.name, state: "failed", error: str(r.error) ? r.error : "" }
          : { id: r.id, name: r.name, state: "failed", interrupted: true },
      );
  }
  return out;
}

/** Restored extras go first; what the user added before they arrived follows, within the limits. */
export function mergeExtras(restored: DraftExtras, now: DraftExtras): DraftExtras {
  const images = [...restored.images, ...now.images.filter((i) => !restored.images.some((r) => r.id === i.id))].slice(0, MAX_IMAGES);
  const attachments = [...restored.attachments, ...now.attachments.filter((a) => !restored.attachments.some((r) => r.id === a.id))];
  return { pasted: [...restored.pasted, ...now.pasted].slice(0, MAX_PASTED_BLOCKS), images, attachments };
}

const isEmpty = (x: DraftExtras) => x.pasted.length + x.images.length + x.attachments.length === 0;

export interface DraftBackend {
  get(key: string): Promise<unknown>;
  /** An empty list deletes the key. */
  put(key: string, list: DraftAttachment[]): Promise<void>;
  keys(): Promise<string[]>;
}

function request<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((ok, fail) => {
    r.onsuccess = () => ok(r.result);
    r.onerror = () => fail(r.error ?? new Error("IndexedDB request failed"));
  });
}

async function inStore<T>(mode: IDBTransactionMode, act: (s: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const open = indexedDB.open("zorvi-drafts", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("attachments");
  const db = await request(open);
  try {
    return await request(act(db.transaction("attachments", mode).objectStore("attachments")));
  } finally {
    db.close();
  }
}

export const indexedDbBackend: DraftBackend = {
  get: (key) => inStore("readonly", (s) => s.get(key)),
  put: async (key, list) => {
    if (list.length === 0) await inStore("readwrite", (s) => s.delete(key));
    else await inStore("readwrite", (s) => s.put(list, key));
  },
  keys: async () => ((await inStore("readonly", (s) => s.getAllKeys())) as IDBValidKey[]).filter(str),
};

/** The page's copy of every draft's extras, written through to the backend in order. */
export class DraftAttachments {
  private readonly known = new Map<string, DraftExtras>();
  private queue: Promise<unknown> = Promise.resolve();

  constructor(private readonly backend: DraftBackend | null) {}

  /** What the page already knows for a draft, without waiting. */
  peek(key: string): DraftExtras | undefined {
    const x = this.known.get(key);
    // an upload in flight belonged to the composer that started it
    return x && { ...x, attachments: x.attachments.map((a) => (a.state === "uploading" ? { id: a.id, name: a.name, state: "failed", interrupted: true } : a)) };
  }

  async load(key: string): Promise<DraftExtras> {
    const known = this.known.get(key);
    if (known || !this.backend) return known ?? NO_EXTRAS;
    // after the writes already queued, so a quick switch back reads what was just stored
    const stored = await this.later(() => this.backend!.get(key)).catch(() => undefined);
    const now = this.known.get(key) ?? extrasOf(stored);
    this.known.set(key, now);
    return now;
  }

  save(key: string, x: DraftExtras): Promise<void> {
    this.known.set(key, x);
    const list = isEmpty(x) ? [] : storedForm(x);
    return this.later(() => this.backend?.put(key, list)).catch(() => undefined);
  }

  /** Drafts of conversations the page no longer keeps lose their extras too. */
  keepOnly(keep: ReadonlySet<string>): Promise<void> {
    for (const k of [...this.known.keys()]) if (!keep.has(k)) this.known.delete(k);
    return this.later(async () => {
      if (!this.backend) return;
      for (const k of await this.backend.keys()) if (!keep.has(k)) await this.backend.put(k, []);
    }).catch(() => undefined);
  }

  private later<T>(fn: () => Promise<T> | T): Promise<T> {
    const run = this.queue.then(fn, fn);
    this.queue = run.catch(() => undefined);
    return run;
  }
}

export const pageDraftAttachments = new DraftAttachments(typeof indexedDB === "object" && indexedDB ? indexedDbBackend : null);
