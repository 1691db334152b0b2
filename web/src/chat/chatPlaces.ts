// Where the reader left each recently shown chat: switching back to an agent
// shows its transcript as it was, with the entries' measured sizes (no
// re-measuring from guesses) and the reader at the bottom or on the entry
// they were reading.
import type { VirtualItem } from "@tanstack/react-virtual";
import { RecentMap } from "./recentMap";
import type { TranscriptStream } from "./transcripts";

export interface ChatPlace {
  /** The place holds only for the same stream and generation it was left on. */
  stream: WeakRef<TranscriptStream>;
  generation: number;
  sizes: VirtualItem[];
  /** Where the entries began below the log's head. */
  rowsTop: number;
  /** The entry at the top of the view and how far the view had scrolled into it; null at the bottom. */
  anchor: { key: string; offset: number } | null;
}

/** A few agents back: each place holds only sizes, not rendered entries. */
const KEPT_CHATS = 8;
const places = new RecentMap<string, ChatPlace>(KEPT_CHATS);

export function leaveChat(chat: string, place: ChatPlace): void {
  places.set(chat, place);
}

/** The place left in `chat`, if it was left on this stream as it is now. */
export function placeLeft(chat: string, stream: TranscriptStream | null): ChatPlace | null {
  const p = places.get(chat);
  if (!p || !stream || p.stream.deref() !== stream || p.generation !== stream.generation) return null;
  return p;
}
