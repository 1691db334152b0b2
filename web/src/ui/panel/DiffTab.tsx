// The right panel's "diff" tab.
import { useTranslation } from "react-i18next";
import type { PanelTabProps } from "./panelTab";

export function DiffTab(_props: PanelTabProps) {
  const { t } = useTranslation();
  return (
    <div className="rail-empty">
      <p className="rail-empty-title">{t("rail.diffEmpty")}</p>
    </div>
  );
}
