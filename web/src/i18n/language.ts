// Which of the page's languages to show.
import { KEYS, readText, writeText } from "../storage/storage";

export const LANGUAGES = ["en", "de", "es", "fr", "nl", "pl", "sv", "uk", "ru", "ja", "ko", "zh-Hans", "zh-Hant"] as const;
export type Language = (typeof LANGUAGES)[number];

export const LANGUAGE_NAMES: Record<Language, string> = {
  en: "English", de: "Deutsch", es: "Español", fr: "Français", nl: "Nederlands", pl: "Polski", sv: "Svenska",
  uk: "Українська", ru: "Русский", ja: "日本語", ko: "한국어", "zh-Hans": "简体中文", "zh-Hant": "繁體中文",
};

function isLanguage(v: string): v is Language {
  return (LANGUAGES as readonly string[]).includes(v);
}

/** The chosen language, else the first supported browser language, else English. */
export function pickLanguage(choice: string, browser: readonly string[]): Language {
  if (isLanguage(choice)) return choice;
  for (const tag of browser) {
    const parts = tag.split(/[-_]/);
    const primary = (parts[0] ?? "").toLowerCase();
    if (primary === "zh") {
      const rest = parts.slice(1).map((p) => p.toLowerCase());
      const hant = rest.includes("hant") || rest.some((p) => p === "tw" || p === "hk" || p === "mo");
      return hant ? "zh-Hant" : "zh-Hans";
    }
    if (isLanguage(primary)) return primary;
  }
  return "en";
}

export function getLanguageChoice(): string {
  return readText(KEYS.language) ?? "";
}

export function setLanguageChoice(lang: string): void {
  writeText(KEYS.language, lang === "" ? null : lang);
}
