// A storage in memory, for tests that read and write settings.
import type { KeyValueStore } from "./storage";

export class MemoryStore implements KeyValueStore {
  data = new Map<string, string>();
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => void this.data.set(k, v);
  removeItem = (k: string) => void this.data.delete(k);
  keys = () => [...this.data.keys()];
}
