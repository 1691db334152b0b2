// A map that keeps only its most recently used entries.

export class RecentMap<K, V> {
  private readonly map = new Map<K, V>();

  constructor(readonly limit: number) {}

  /** The value, now counted as the most recently used. */
  get(key: K): V | undefined {
    const v = this.map.get(key);
    if (v === undefined) return undefined;
    this.map.delete(key);
    this.map.set(key, v);
    return v;
  }

  set(key: K, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    // a Map iterates in insertion order: the first key is the least recently used
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value as K);
  }

  delete(key: K): void {
    this.map.delete(key);
  }

  get size(): number {
    return this.map.size;
  }
}
