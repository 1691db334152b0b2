// The right panel's "web" tab.
import { useTranslation } from "react-i18next";
import type { PanelTabProps } from "./panelTab";

export function WebTab(_props: PanelTabProps) {
  const { t } = useTranslation();
  return (
    <div className="rail-empty">
      <p className="rail-empty-title">{t("rail.webEmpty")}</p>
    </div>
  );
}
