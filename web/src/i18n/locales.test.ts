import { describe, expect, it } from "vitest";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { LANGUAGES } from "./language";

const dir = join(import.meta.dirname, "locales");
const load = (lang: string) => JSON.parse(readFileSync(join(dir, `${lang}.json`), "utf8")) as Record<string, unknown>;

function flatten(o: Record<string, unknown>, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(o)) {
    if (typeof v === "string") out.set(prefix + k, v);
    else for (const [kk, vv] of flatten(v as Record<string, unknown>, `${prefix}${k}.`)) out.set(kk, vv);
  }
  return out;
}

const placeholders = (s: string) => [...s.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe("translations", () => {
  const en = flatten(load("en"));
  it("there is one file per language", () => {
    expect(readdirSync(dir).filter((f) => f.endsWith(".json")).map((f) => f.slice(0, -5)).sort()).toEqual([...LANGUAGES].sort());
  });
  it.each(LANGUAGES.filter((l) => l !== "en"))("%s has every English key, no others, and the same placeholders", (lang) => {
    const t = flatten(load(lang));
    expect([...t.keys()].sort()).toEqual([...en.keys()].sort());
    for (const [k, v] of en) {
      expect(t.get(k)!.trim(), `${lang} ${k}`).not.toBe("");
      expect(placeholders(t.get(k)!), `${lang} ${k}`).toEqual(placeholders(v));
    }
  });
});
