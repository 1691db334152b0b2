// A changed file's diff shown as a preview over or beside the center.
import { useTranslation } from "react-i18next";

export function DiffPreview(_props: { host: string; path: string }) {
  const { t } = useTranslation();
  return <p className="rail-empty-title">{t("rail.diffEmpty")}</p>;
}
