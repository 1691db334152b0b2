// What was rendered for each transcript entry, so an entry scrolling back
// into view is not rendered again. A render is reused only while the entry's
// content is the one it was made from: a streamed or rewritten entry is
// rendered anew.
import { RecentMap } from "./recentMap";

export class EntryRenders<T> {
  private readonly kept: RecentMap<string, { content: string; value: T }>;

  constructor(limit: number) {
    this.kept = new RecentMap(limit);
  }

  /** `entry` names the entry across conversations; `content` is everything the render depends on. */
  get(entry: string, content: string, make: () => T): T {
    const had = this.kept.get(entry);
    if (had && had.content === content) return had.value;
    const value = make();
    this.kept.set(entry, { content, value });
    return value;
  }
}
