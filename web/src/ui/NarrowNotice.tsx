import { useTranslation } from "react-i18next";
import { Logo } from "./icons";

/** Shown by CSS alone on viewports narrower than 40rem. */
export function NarrowNotice() {
  const { t } = useTranslation();
  return (
    <div className="narrow-notice" role="note">
      <Logo size={36} />
      <h1>{t("narrow.title")}</h1>
      <p>{t("narrow.body")}</p>
    </div>
  );
}
