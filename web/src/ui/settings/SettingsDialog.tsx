// The settings dialog: fonts and size, terminal, theme and language.
import "../../styles/settings.css";
import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { changeLanguage } from "../../i18n";
import { fontStack, steppedSize, TERMINAL_FONTS, UI_FONTS, updateTerminalPrefs, type FontPreset } from "../../terminal/fontPrefs";
import { LANGUAGE_NAMES, LANGUAGES, pickLanguage, type Language, getLanguageChoice, setLanguageChoice } from "../../i18n/language";

import { useFocusTrap } from "../common";
import { importedFontsStore } from "../../desktop/importedFonts";
import { GlassSetting } from "./GlassSetting";
import { ImportedFonts } from "./ImportedFonts";
import { ShortcutsSection } from "./ShortcutsSection";
import { WhatsNewSection } from "./WhatsNewSection";
import { IconX } from "../icons";
import { ControlModes } from "./ControlModes";
import { GeneralPrefs } from "./GeneralPrefs";
import { SpeechSection } from "./SpeechSection";
import { ThemeSection } from "./ThemeSection";
import { FONT_SIZE_MAX, FONT_SIZE_MIN, getTerminalPrefs, type CursorStyle, type TerminalPrefs } from "../../terminal/prefs";
import { useStore } from "../../storage/store";

const SECTIONS = ["general", "terminal", "speech", "theme", "language", "shortcuts", "whatsNew"] as const;
type Section = (typeof SECTIONS)[number];
const DESKTOP_SECTIONS = new Set<Section>(["shortcuts", "whatsNew"]);

export function SettingsDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, onClose);
  const [section, setSection] = useState<Section>("general");
  const [prefs, setPrefs] = useState<TerminalPrefs>(getTerminalPrefs);
  const update = (patch: Partial<TerminalPrefs>) => setPrefs(updateTerminalPrefs(patch));

  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog settings" role="dialog" aria-modal="true" aria-labelledby="settings-title" ref={ref} data-testid="settings">
        <header className="settings-head">
          <h2 className="dialog-title" id="settings-title">{t("settings.title")}</h2>
          <button type="button" className="btn btn-ghost btn-icon" aria-label={t("settings.close")} onClick={onClose}>
            <IconX size={14} />
          </button>
        </header>
        <div className="settings-frame">
          <nav className="settings-nav" role="tablist" aria-orientation="vertical" aria-label={t("settings.sections")}>
            {SECTIONS.map((s) => (
              <button
                key={s}
                type="button"
                role="tab"
                id={`settings-tab-${s}`}
                aria-selected={section === s}
                aria-controls="settings-panel"
                className={`settings-tab${section === s ? " on" : ""}`}
                onClick={() => setSection(s)}
                data-autofocus={section === s ? "" : undefined}
              >
                {t(DESKTOP_SECTIONS.has(s) ? `desktop.${s}` : `settings.${s}`)}
              </button>
            ))}
          </nav>
          <div className="settings-panel" role="tabpanel" id="settings-panel" aria-labelledby={`settings-tab-${section}`}>
            {section === "general" && <GeneralSection prefs={prefs} update={update} />}
            {section === "general" && <GeneralPrefs />}
            {section === "terminal" && <TerminalSection prefs={prefs} update={update} />}
            {section === "terminal" && <ControlModes prefs={prefs} update={update} />}
            {section === "speech" && <SpeechSection />}
            {section === "theme" && <ThemeSection />}
            {section === "language" && <LanguageSection />}
            {section === "shortcuts" && <ShortcutsSection />}
            {section === "whatsNew" && <WhatsNewSection />}
          </div>
        </div>
      </div>
    </div>
  );
}

export type SectionProps = { prefs: TerminalPrefs; update: (p: Partial<TerminalPrefs>) => void };

export function Row({ label, hint, htmlFor, children }: { label: string; hint?: string; htmlFor?: string; children: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-label">
        {htmlFor ? <label htmlFor={htmlFor}>{label}</label> : <span>{label}</span>}
        {hint && <span className="settings-hint">{hint}</span>}
      </div>
      <div className="settings-control">{children}</div>
    </div>
  );
}

function FontSelect({ id, fonts, value, onChange }: { id: string; fonts: FontPreset[]; value: string; onChange: (v: string) => void }) {
  const { t } = useTranslation();
  const known = fonts.some((f) => f.id === value);
  const label = (f: FontPreset) => (f.labelKey ? (f.name ? `${t(f.labelKey)} (${f.name})` : t(f.labelKey)) : f.name);
  return (
    <select id={id} className="select" value={value} onChange={(e) => onChange(e.target.value)}>
      {fonts.map((f) => (
        <option key={f.id} value={f.id}>
          {label(f)}
        </option>
      ))}
      {!known && <option value={value}>{value}</option>}
    </select>
  );
}

function GeneralSection({ prefs, update }: SectionProps) {
  const { t } = useTranslation();
  const imported = useStore(importedFontsStore).map((f) => ({ id: f.id, name: f.name }));
  return (
    <>
      <GlassSetting />
      <h3 className="settings-heading">{t("settings.fonts")}</h3>
      <Row label={t("settings.uiFont")} htmlFor="set-ui-font">
        <FontSelect id="set-ui-font" fonts={[...UI_FONTS, ...imported]} value={prefs.uiFont} onChange={(v) => update({ uiFont: v })} />
      </Row>
      <Row label={t("settings.terminalFont")} htmlFor="set-term-font">
        <FontSelect id="set-term-font" fonts={[...TERMINAL_FONTS, ...imported]} value={prefs.terminalFont} onChange={(v) => update({ terminalFont: v })} />
      </Row>
      <ImportedFonts onChange={() => update({})} />
      <Row label={t("settings.fontSize")} hint={t("settings.fontSizeHint")} htmlFor="set-font-size">
        <div className="stepper">
          <button type="button" className="btn btn-sm" disabled={prefs.fontSize <= FONT_SIZE_MIN} onClick={() => update({ fontSize: steppedSize(prefs.fontSize, -1) })}>
            <span aria-hidden="true">A−</span>
            <span className="sr-only">{t("settings.smaller")}</span>
          </button>
          <input
            id="set-font-size"
            className="input input-sm stepper-value"
            type="number"
            min={FONT_SIZE_MIN}
            max={FONT_SIZE_MAX}
            value={prefs.fontSize}
            onChange={(e) => {
              const n = Number(e.target.value);
              if (e.target.value !== "" && Number.isFinite(n)) update({ fontSize: n });
            }}
          />
          <button type="button" className="btn btn-sm" disabled={prefs.fontSize >= FONT_SIZE_MAX} onClick={() => update({ fontSize: steppedSize(prefs.fontSize, 1) })}>
            <span aria-hidden="true">A+</span>
            <span className="sr-only">{t("settings.bigger")}</span>
          </button>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => update({ fontSize: steppedSize(prefs.fontSize, 0) })}>
            {t("settings.reset")}
          </button>
        </div>
      </Row>
      <p className="settings-sample" style={{ fontSize: `${prefs.fontSize}px`, fontFamily: fontStack(prefs.terminalFont) }} aria-hidden="true">
        $ git status — {t("settings.sample")}
      </p>
    </>
  );
}

export function Toggle({ id, checked, onChange, disabled }: { id: string; checked: boolean; onChange: (v: boolean) => void; disabled?: boolean }) {
  return <input id={id} type="checkbox" role="switch" className="switch" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />;
}

function TerminalSection({ prefs, update }: SectionProps) {
  const { t } = useTranslation();
  const cursors: CursorStyle[] = ["block", "bar", "underline"];
  return (
    <>
      <h3 className="settings-heading">{t("settings.cursor")}</h3>
      <Row label={t("settings.cursorStyle")}>
        <div className="segmented" role="radiogroup" aria-label={t("settings.cursorStyle")}>
          {cursors.map((c) => (
            <button key={c} type="button" role="radio" aria-checked={prefs.cursorStyle === c} className={prefs.cursorStyle === c ? "on" : ""} onClick={() => update({ cursorStyle: c })}>
              <span className={`cursor-glyph cursor-${c}`} aria-hidden="true" />
              {t(`settings.cursor_${c}`)}
            </button>
          ))}
        </div>
      </Row>
      <Row label={t("settings.cursorBlink")} htmlFor="set-blink">
        <Toggle id="set-blink" checked={prefs.cursorBlink} onChange={(v) => update({ cursorBlink: v })} />
      </Row>
      <h3 className="settings-heading">{t("settings.rendering")}</h3>
      <Row label={t("settings.hardware")} hint={t("settings.hardwareHint")} htmlFor="set-gpu">
        <Toggle id="set-gpu" checked={prefs.renderer === "webgl"} onChange={(v) => update({ renderer: v ? "webgl" : "dom" })} />
      </Row>
    </>
  );
}

function LanguageSection() {
  const { t, i18n } = useTranslation();
  const [choice, setChoice] = useState(getLanguageChoice);
  const pick = (v: string) => {
    setLanguageChoice(v);
    setChoice(v);
    void changeLanguage(pickLanguage(v, navigator.languages ?? [navigator.language]));
  };
  return (
    <Row label={t("settings.language")} htmlFor="set-lang" hint={choice === "" ? LANGUAGE_NAMES[i18n.language as Language] : undefined}>
      <select id="set-lang" className="select" value={LANGUAGES.includes(choice as Language) ? choice : ""} onChange={(e) => pick(e.target.value)}>
        <option value="">{t("settings.languageBrowser")}</option>
        {LANGUAGES.map((l) => (
          <option key={l} value={l}>
            {LANGUAGE_NAMES[l]}
          </option>
        ))}
      </select>
    </Row>
  );
}
