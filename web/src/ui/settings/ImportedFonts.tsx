// Settings, General: fonts the user imported, with import and delete.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { deleteFont, fontBackend, importedFontsStore, importFont } from "../../desktop/importedFonts";
import { MAX_FONTS } from "../../desktop/fontImport";

import { IconX } from "../icons";
import { FileButton } from "./FileButton";
import "../../styles/desktop.css";
import { useStore } from "../../storage/store";

/** `onChange` runs after a font came or went, so the font lists follow. */
export function ImportedFonts({ onChange }: { onChange: () => void }) {
  const { t } = useTranslation();
  const fonts = useStore(importedFontsStore);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  if (!fontBackend()) return null;

  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    setError("");
    try {
      await work();
      onChange();
    } catch (e) {
      setError(`${t("desktop.fontError")} ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="imported-fonts" data-testid="imported-fonts">
      <div className="imported-fonts-head">
        <span className="settings-label">
          <span>{t("desktop.importedFonts")}</span>
          <span className="settings-hint">{t("desktop.importedFontsHint", { max: MAX_FONTS })}</span>
        </span>
        <FileButton accept=".otf,.ttf" testId="font-file" disabled={busy} onFile={(f) => void run(() => importFont(f))}>
          {t("desktop.importFont")}
        </FileButton>
      </div>
      {fonts.length > 0 && (
        <ul className="imported-font-list">
          {fonts.map((f) => (
            <li key={f.id}>
              <span style={{ fontFamily: `"${f.id}"` }}>{f.name}</span>
              <button type="button" className="btn btn-ghost btn-icon btn-sm" aria-label={t("desktop.deleteFont", { name: f.name })} disabled={busy} onClick={() => void run(() => deleteFont(f.id))}>
                <IconX size={12} />
              </button>
            </li>
          ))}
        </ul>
      )}
      {error && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
