// Images on the system clipboard, read through a Chromium-family browser's
// clipboard API when the page runs without the shell.

export interface ClipboardReader {
  read(): Promise<readonly { types: readonly string[]; getType(type: string): Promise<Blob> }[]>;
}

interface NavigatorLike {
  clipboard?: Partial<ClipboardReader>;
  userAgentData?: { brands?: readonly { brand: string }[] };
}

/** The clipboard of a Chromium-family browser that offers reading, else null. */
export function browserClipboard(nav: NavigatorLike | undefined = globalThis.navigator as NavigatorLike | undefined): ClipboardReader | null {
  const clip = nav?.clipboard;
  if (typeof clip?.read !== "function") return null;
  // other browsers ask the user through a menu of their own at every read
  if (!nav?.userAgentData?.brands?.some((b) => b.brand === "Chromium")) return null;
  return clip as ClipboardReader;
}

/** The clipboard's image items as files named "image." and their subtype; items that also carry text are skipped. Any failure yields none. */
export async function readBrowserClipboardImages(clip: ClipboardReader | null = browserClipboard()): Promise<File[]> {
  if (!clip) return [];
  try {
    const out: File[] = [];
    for (const item of await clip.read()) {
      if (item.types.includes("text/plain")) continue;
      const type = item.types.find((t) => /^image\/[\w.+-]+$/.test(t));
      if (!type) continue;
      const blob = await item.getType(type);
      out.push(new File([blob], `image.${type.slice("image/".length)}`, { type }));
    }
    return out;
  } catch {
    return [];
  }
}
