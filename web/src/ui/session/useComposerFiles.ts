// Files pasted into the composer: images ride along with the message, any
// other file goes to the host and its path is written into the text.
import { useState } from "react";
import type { ChatImage } from "../../api/chat";
import { toBase64, uploadFile } from "../../api/upload";
import { atPathPaste } from "../../terminal/shellEscape";
import "../../styles/desktop.css";

export interface PastedImage {
  name: string;
  image: ChatImage;
}

export function useComposerFiles(host: string, insert: (text: string) => void, fail: (message: string) => void) {
  const [images, setImages] = useState<PastedImage[]>([]);
  const add = async (files: File[]) => {
    const failures: string[] = [];
    await Promise.all(
      files.map(async (f) => {
        try {
          const bytes = new Uint8Array(await f.arrayBuffer());
          if (f.type.startsWith("image/")) {
            const image = { data: toBase64(bytes), mimeType: f.type };
            setImages((all) => [...all, { name: f.name, image }]);
          } else {
            insert(atPathPaste(await uploadFile(host, { name: f.name, size: f.size, bytes: async () => bytes })));
          }
        } catch (e) {
          failures.push(`${f.name}: ${e instanceof Error ? e.message : String(e)}`);
        }
      }),
    );
    if (failures.length > 0) fail(failures.join("\n"));
  };
  return {
    images,
    add,
    remove: (i: number) => setImages((all) => all.filter((_, j) => j !== i)),
    clear: () => setImages([]),
  };
}
