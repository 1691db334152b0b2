// Texts in the page's languages; English is bundled, the rest load on demand.
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import en from "./locales/en.json";
import { pickLanguage, type Language, getLanguageChoice } from "./language";

const loaders = import.meta.glob<{ default: Record<string, unknown> }>(["./locales/*.json", "!./locales/en.json"]);

async function loadBundle(lang: Language): Promise<void> {
  if (lang === "en" || i18next.hasResourceBundle(lang, "translation")) return;
  const load = loaders[`./locales/${lang}.json`];
  if (!load) return;
  const mod = await load();
  i18next.addResourceBundle(lang, "translation", mod.default, true, true);
}

export async function initI18n(): Promise<void> {
  const lang = pickLanguage(getLanguageChoice(), navigator.languages ?? [navigator.language]);
  await i18next.use(initReactI18next).init({
    resources: { en: { translation: en } },
    lng: "en",
    fallbackLng: "en",
    interpolation: { escapeValue: false },
    returnNull: false,
  });
  await changeLanguage(lang);
}

export async function changeLanguage(lang: Language): Promise<void> {
  try {
    await loadBundle(lang);
  } catch {
    // a missing bundle leaves English
  }
  await i18next.changeLanguage(lang);
  document.documentElement.lang = lang;
}

export { i18next };
