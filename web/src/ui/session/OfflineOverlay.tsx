import { useTranslation } from "react-i18next";
import type { VersionResult } from "../../api/version";
import { diagnoseSsh } from "../../api/sshDiagnosis";
import { IconWifiOff } from "../icons";

export function OfflineOverlay(props: { name: string; host: string; version: VersionResult | null; onRetry: () => void; onChoose: () => void }) {
  const { t } = useTranslation();
  const detail = props.version?.state === "unreachable" ? props.version.detail : "";
  return (
    <div className="overlay" role="alertdialog" aria-label={t("offline.title", { name: props.name })} data-testid="offline-overlay">
      <div className="overlay-card">
        <div className="overlay-icon">
          <IconWifiOff size={22} />
        </div>
        <h2>{t("offline.title", { name: props.name })}</h2>
        <p className="muted">{t("offline.body")}</p>
        {detail && props.host !== "" && <p>{t(`ssh.${diagnoseSsh(detail)}`)}</p>}
        {detail && <pre className="detail">{detail}</pre>}
        <div className="overlay-actions">
          <button type="button" className="btn btn-primary" onClick={props.onRetry} autoFocus>
            {t("common.retry")}
          </button>
          <button type="button" className="btn btn-ghost" onClick={props.onChoose}>
            {t("offline.choose")}
          </button>
        </div>
      </div>
    </div>
  );
}
