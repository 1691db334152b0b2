// Settings, Terminal: control modes of herdr and tmux, and the keys they leave alone.
import { useTranslation } from "react-i18next";
import { isMacPlatform } from "../../desktop/tabKeys";
import { Row, Toggle, type SectionProps } from "./SettingsDialog";

export function ControlModes({ prefs, update }: SectionProps) {
  const { t } = useTranslation();
  // herdr's own sidebar is never drawn in control mode, so hiding it means nothing then
  const hideLocked = prefs.herdrPaneStreams;
  return (
    <>
      <h3 className="settings-heading">{t("settings.multiplexers")}</h3>
      <Row label={t("settings.herdrControl")} hint={t("settings.herdrControlHint")} htmlFor="set-herdr-control">
        <Toggle id="set-herdr-control" checked={prefs.herdrPaneStreams} onChange={(v) => update({ herdrPaneStreams: v })} />
      </Row>
      <Row label={t("settings.hideHerdrSidebar")} hint={hideLocked ? t("settings.hideHerdrSidebarLocked") : t("settings.hideHerdrSidebarHint")} htmlFor="set-herdr-sidebar">
        <Toggle id="set-herdr-sidebar" checked={prefs.hideHerdrSidebar && !hideLocked} disabled={hideLocked} onChange={(v) => update({ hideHerdrSidebar: v })} />
      </Row>
      <Row label={t("settings.tmuxControl")} hint={t("settings.tmuxControlHint")} htmlFor="set-tmux-control">
        <Toggle id="set-tmux-control" checked={prefs.tmuxPaneStreams} onChange={(v) => update({ tmuxPaneStreams: v })} />
      </Row>
      {isMacPlatform() && (
        <Row label={t("settings.optionMeta")} hint={t("settings.optionMetaHint")} htmlFor="set-option-meta">
          <Toggle id="set-option-meta" checked={prefs.macOptionIsMeta} onChange={(v) => update({ macOptionIsMeta: v })} />
        </Row>
      )}
    </>
  );
}
