import { useTranslation } from "react-i18next";
import { changeLanguage } from "../i18n";
import { LANGUAGE_NAMES, LANGUAGES, type Language, setLanguageChoice } from "../i18n/language";

export function LanguagePicker() {
  const { t, i18n } = useTranslation();
  return (
    <select
      className="select select-sm"
      aria-label={t("common.language")}
      value={i18n.language}
      onChange={(e) => {
        const lang = e.target.value as Language;
        setLanguageChoice(lang);
        void changeLanguage(lang);
      }}
    >
      {LANGUAGES.map((l) => (
        <option key={l} value={l}>
          {LANGUAGE_NAMES[l]}
        </option>
      ))}
    </select>
  );
}
