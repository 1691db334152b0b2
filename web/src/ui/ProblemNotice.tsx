// Why a machine could not be used: outdated daemon or unreachable host.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { HostProblem } from "../hosts/hosts";
import { MIN_DAEMON, versionLabel } from "../api/version";
import { IconAlert, IconWifiOff } from "./icons";

export function ProblemNotice(props: {
  problem: HostProblem;
  name: string;
  onRetry?: () => void;
  onClose?: () => void;
  busy?: boolean;
  /** Bring the notice into view and move focus to it when it appears. */
  takeFocus?: boolean;
}) {
  const { t } = useTranslation();
  const p = props.problem;
  const outdated = p.kind === "outdated";
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!props.takeFocus || !ref.current) return;
    const still = globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
    ref.current.scrollIntoView({ block: "nearest", behavior: still ? "auto" : "smooth" });
    ref.current.focus({ preventScroll: true });
  }, [props.takeFocus, p]);
  return (
    <div
      ref={ref}
      className={`callout ${outdated ? "callout-warn" : "callout-err"}`}
      role="alert"
      data-testid="host-problem"
      tabIndex={props.takeFocus ? -1 : undefined}
    >
      <div className="callout-icon">{outdated ? <IconAlert size={18} /> : <IconWifiOff size={18} />}</div>
      <div className="callout-main">
        <div className="callout-title">
          {outdated ? t("problem.outdatedTitle", { name: props.name }) : t("problem.unreachableTitle", { name: props.name })}
        </div>
        {outdated ? (
          <p>
            {p.version
              ? t("problem.outdatedBody", { min: versionLabel(MIN_DAEMON), version: versionLabel(p.version) })
              : t("problem.outdatedNoVersion", { min: versionLabel(MIN_DAEMON) })}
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
