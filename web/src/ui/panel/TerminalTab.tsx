// The right panel's "term" tab.
import { useTranslation } from "react-i18next";
import type { PanelTabProps } from "./panelTab";

export function TerminalTab(_props: PanelTabProps) {
  const { t } = useTranslation();
  return (
    <div className="rail-empty">
      <p className="rail-empty-title">{t("rail.termEmpty")}</p>
    </div>
  );
}
