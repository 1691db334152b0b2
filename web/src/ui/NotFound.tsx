import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { Logo } from "./icons";

export function NotFound() {
  const { t } = useTranslation();
  return (
    <main className="center-page">
      <div className="empty-card">
        <Logo size={36} />
        <h1>{t("notFound.title")}</h1>
        <p className="muted">{t("notFound.body")}</p>
        <Link to="/" className="btn btn-primary">
          {t("notFound.back")}
        </Link>
      </div>
    </main>
  );
}
