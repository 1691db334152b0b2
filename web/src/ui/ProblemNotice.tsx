// Why a machine could not be used: outdated daemon or unreachable host.
import { useTranslation } from "react-i18next";
import type { HostProblem } from "../lib/hosts";
import { MIN_DAEMON } from "../api/version";
import { IconAlert, IconWifiOff } from "./icons";

export function ProblemNotice(props: { problem: HostProblem; name: string; onRetry?: () => void; onClose?: () => void; busy?: boolean }) {
  const { t } = useTranslation();
  const p = props.problem;
  const outdated = p.kind === "outdated";
  return (
    <div className={`callout ${outdated ? "callout-warn" : "callout-err"}`} role="alert" data-testid="host-problem">
      <div className="callout-icon">{outdated ? <IconAlert size={18} /> : <IconWifiOff size={18} />}</div>
      <div className="callout-main">
        <div className="callout-title">
          {outdated ? t("problem.outdatedTitle", { name: props.name }) : t("problem.unreachableTitle", { name: props.name })}
        </div>
        {outdated ? (
          <p>
            {p.version
              ? t("problem.outdatedBody", { min: MIN_DAEMON, version: p.version })
              : t("problem.outdatedNoVersion", { min: MIN_DAEMON })}
          </p>
        ) : (
          <>
            {p.diagnosis && <p data-testid="ssh-diagnosis" data-kind={p.diagnosis}>{t(`ssh.${p.diagnosis}`)}</p>}
            {!p.diagnosis && <p>{t("problem.localUnreachable")}</p>}
            {p.detail && <pre className="detail">{p.detail}</pre>}
          </>
        )}
        {(props.onRetry || props.onClose) && (
          <div className="callout-actions">
            {props.onRetry && (
              <button type="button" className="btn btn-sm" onClick={props.onRetry} disabled={props.busy}>
                {t("common.retry")}
              </button>
            )}
            {props.onClose && (
              <button type="button" className="btn btn-ghost btn-sm" onClick={props.onClose}>
                {t("common.dismiss")}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
