import { useState } from "react";
import { useTranslation } from "react-i18next";
import { chooseTheme, currentTheme } from "../appearance/theme";
import { IconMoon, IconSun } from "./icons";

/** Quick switch between the default dark and light themes. */
export function ThemeToggle() {
  const { t } = useTranslation();
  const [mode, setMode] = useState(currentTheme().mode);
  const next = mode === "dark" ? "zorvi-light" : "zorvi";
  return (
    <button
      type="button"
      className="btn btn-ghost btn-icon"
      title={mode === "dark" ? t("theme.toLight") : t("theme.toDark")}
      aria-label={mode === "dark" ? t("theme.toLight") : t("theme.toDark")}
      onClick={() => setMode(chooseTheme(next).mode)}
    >
      {mode === "dark" ? <IconSun /> : <IconMoon />}
    </button>
  );
}
