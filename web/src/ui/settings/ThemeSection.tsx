// Settings: following the system or one theme, and importing and deleting custom themes.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { KEYS, readText } from "../../storage/storage";
import { BUILTIN_THEMES, chooseTheme, customThemes, storedThemeId, type Theme } from "../../appearance/theme";
import { addCustomTheme, MAX_CUSTOM_THEMES, MAX_THEME_FILE, removeCustomTheme, ThemeImportFailure } from "../../appearance/themeImport";
import { IconX } from "../icons";
import { FileButton } from "./FileButton";

export function ThemeSection() {
  const { t } = useTranslation();
  const [custom, setCustom] = useState<Theme[]>(customThemes);
  const all = [...BUILTIN_THEMES, ...custom];
  const [chosen, setChosen] = useState<string | null>(() => storedThemeId(readText(KEYS.theme), all.map((x) => x.id)));
  const [error, setError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<string | null>(null);

  const pick = (id: string | null) => {
    chooseTheme(id);
    setChosen(id);
  };
  const importFile = async (f: File) => {
    setError(null);
    try {
      // a file too big to be a theme is not read at all
      if (f.size > MAX_THEME_FILE) throw new ThemeImportFailure("tooBig");
      const theme = addCustomTheme(await f.text());
      setCustom(customThemes());
      pick(theme.id);
    } catch (e) {
      const reason = e instanceof ThemeImportFailure ? e : new ThemeImportFailure("notJson");
      setError(t(`settings.themeError_${reason.reason}`, { token: reason.token, max: MAX_CUSTOM_THEMES }));
    }
  };
  const remove = (id: string) => {
    removeCustomTheme(id);
    setCustom(customThemes());
    setConfirm(null);
    // a deleted theme that was in use gives way to the system's choice
    if (chosen === id) pick(null);
  };
  const group = (mode: "dark" | "light") => all.filter((x) => x.mode === mode);

  return (
    <>
      <label className="settings-check">
        <input type="radio" name="theme" checked={chosen === null} onChange={() => pick(null)} />
        {t("settings.themeSystem")}
      </label>
      {(["dark", "light"] as const).map((mode) => (
        <div key={mode}>
          <h3 className="settings-heading">{t(`settings.themes_${mode}`)}</h3>
          <div className="theme-grid" role="radiogroup" aria-label={t(`settings.themes_${mode}`)}>
            {group(mode).map((th) => (
              <div key={th.id} className="theme-cell">
                <ThemeSwatch theme={th} on={chosen === th.id} onPick={() => pick(th.id)} />
                {th.id.startsWith("custom-") && confirm !== th.id && (
                  <button type="button" className="theme-delete btn btn-ghost btn-icon btn-sm" aria-label={t("settings.themeDelete", { name: th.name })} onClick={() => setConfirm(th.id)}>
                    <IconX size={12} />
                  </button>
                )}
                {confirm === th.id && (
                  <div className="theme-confirm" role="group" aria-label={t("settings.themeDelete", { name: th.name })}>
                    <button type="button" className="btn btn-sm btn-danger" onClick={() => remove(th.id)}>
                      {t("settings.themeDeleteConfirm")}
                    </button>
                    <button type="button" className="btn btn-sm btn-ghost" onClick={() => setConfirm(null)}>
                      {t("settings.cancel")}
                    </button>
                  </div>
                )}
              </div>
            ))}
          </div>
        </div>
      ))}
      <h3 className="settings-heading">{t("settings.themeCustom")}</h3>
      <div className="theme-import">
        <p className="settings-hint">{t("settings.themeImportHint")}</p>
        <FileButton accept=".json,application/json" testId="theme-file" onFile={(f) => void importFile(f)}>
          {t("settings.themeImport")}
        </FileButton>
      </div>
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
    </>
  );
}

function ThemeSwatch({ theme, on, onPick }: { theme: Theme; on: boolean; onPick: () => void }) {
  const c = theme.tokens;
  return (
    <button type="button" role="radio" aria-checked={on} className={`theme-swatch${on ? " on" : ""}`} onClick={onPick} data-theme-id={theme.id}>
      <span className="theme-preview" style={{ background: c.bg, borderColor: c.border }} aria-hidden="true">
        <span style={{ background: c.sidebar }} />
        <span style={{ background: c.panel }}>
          <i style={{ background: c.text }} />
          <i style={{ background: c.muted }} />
          <i style={{ background: c.accent }} />
        </span>
      </span>
      <span className="theme-name">{theme.name}</span>
    </button>
  );
}
