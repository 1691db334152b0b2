// The right panel's "files" tab.
import { useTranslation } from "react-i18next";
import type { PanelTabProps } from "./panelTab";

export function FilesTab({ focus }: PanelTabProps) {
  const { t } = useTranslation();
  const cwd = focus.node?.pane?.cwd || focus.node?.child.cwd;
  return (
    <div className="rail-empty">
      <p className="rail-empty-title">{t("rail.filesEmpty")}</p>
      {cwd && <code className="path">{cwd}</code>}
    </div>
  );
}
