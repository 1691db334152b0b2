// Settings, General: how the sidebar lists workspaces and agents, and notification sounds.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { playSound } from "../../chat/attention";

import { Row, Toggle } from "./SettingsDialog";
import { getSidebarPrefs, setSidebarPrefs, type SidebarPrefs, notifySidebarPrefs } from "../../workspace/sidebarPrefs";
import { getSoundEnabled, setSoundEnabled } from "../../chat/soundPrefs";

const SIDEBAR: Array<keyof SidebarPrefs> = ["sortWorkspaces", "flattenPanes", "muxNames"];
const AGENT_ROWS: Array<keyof SidebarPrefs> = ["autoSortAgents", "agentSubtitles", "contextUsed"];

export function GeneralPrefs() {
  const { t } = useTranslation();
  const [prefs, setPrefs] = useState<SidebarPrefs>(getSidebarPrefs);
  const [sound, setSound] = useState(getSoundEnabled);
  const change = (k: keyof SidebarPrefs, v: boolean) => {
    const next = { ...prefs, [k]: v };
    setSidebarPrefs(next);
    setPrefs(next);
    notifySidebarPrefs();
  };
  const rows = (keys: Array<keyof SidebarPrefs>) =>
    keys.map((k) => (
      <Row key={k} label={t(`settings.sidebar_${k}`)} hint={t(`settings.sidebar_${k}Hint`)} htmlFor={`set-sb-${k}`}>
        <Toggle id={`set-sb-${k}`} checked={prefs[k]} onChange={(v) => change(k, v)} />
      </Row>
    ));
  return (
    <>
      <h3 className="settings-heading">{t("settings.sidebar")}</h3>
      {rows(SIDEBAR)}
      <h3 className="settings-heading">{t("settings.agentRows")}</h3>
      {rows(AGENT_ROWS)}
      <h3 className="settings-heading">{t("settings.sounds")}</h3>
      <Row label={t("settings.soundsLabel")} hint={t("settings.soundsHint")} htmlFor="set-sound">
        <div className="settings-inline">
          <button type="button" className="btn btn-ghost btn-sm" disabled={!sound} onClick={() => playSound("done")}>
            {t("settings.soundTest")}
          </button>
          <Toggle
            id="set-sound"
            checked={sound}
            onChange={(v) => {
              setSoundEnabled(v);
              setSound(v);
            }}
          />
        </div>
      </Row>
    </>
  );
}
