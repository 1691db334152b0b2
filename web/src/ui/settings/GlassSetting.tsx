// Settings, General: window glass, offered only where the shell can draw it.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { applyGlass, glassOffered, readGlass, writeGlass, type Glass, type GlassStyle } from "../../desktop/glass";
import "../../styles/desktop.css";

const STYLES: GlassStyle[] = ["sidebar", "regular", "clear"];

export function GlassSetting() {
  const { t } = useTranslation();
  const [glass, setGlass] = useState<Glass>(readGlass);
  if (!glassOffered()) return null;
  const change = (patch: Partial<Glass>) => {
    const next = { ...glass, ...patch };
    writeGlass(next);
    applyGlass(next);
    setGlass(next);
  };
  return (
    <div className="glass-setting" data-testid="glass-setting">
      <h3 className="settings-heading">{t("desktop.glass")}</h3>
      <div className="settings-row">
        <div className="settings-label">
          <label htmlFor="set-glass">{t("desktop.glassOn")}</label>
        </div>
        <div className="settings-control">
          <input id="set-glass" type="checkbox" role="switch" className="switch" checked={glass.enabled} onChange={(e) => change({ enabled: e.target.checked })} />
        </div>
      </div>
      <div className="settings-row">
        <div className="settings-label">
          <label htmlFor="set-glass-style">{t("desktop.glassStyle")}</label>
        </div>
        <div className="settings-control">
          <select id="set-glass-style" className="select" value={glass.style} disabled={!glass.enabled} onChange={(e) => change({ style: e.target.value as GlassStyle })}>
            {STYLES.map((s) => (
              <option key={s} value={s}>
                {t(`desktop.glass_${s}`)}
              </option>
            ))}
          </select>
        </div>
      </div>
      <div className="settings-row">
        <div className="settings-label">
          <label htmlFor="set-glass-amount">{t("desktop.glassTransparency")}</label>
        </div>
        <div className="settings-control glass-slider">
          <input id="set-glass-amount" type="range" min={0} max={50} step={1} value={glass.transparency} disabled={!glass.enabled} onChange={(e) => change({ transparency: Number(e.target.value) })} />
          <output htmlFor="set-glass-amount">{glass.transparency}%</output>
        </div>
      </div>
    </div>
  );
}
