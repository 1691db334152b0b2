// Agent hooks on the host: which are installed, missing or outdated.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { changeIntegrations, integrations } from "../../api/routes";
import { failedResults, integrationState, parseIntegrations, type Integration, type IntegrationState } from "../../daemon/daemonRecords";
import { Spinner } from "../common";
import { ErrorLine, Loading, Pill, useDaemonValue, type Tone } from "./parts";

const TONE: Record<IntegrationState, Tone> = { installed: "ok", outdated: "warn", missing: "muted", notFound: "muted", other: "info" };

export function IntegrationsTab({ host }: { host: string }) {
  const { t } = useTranslation();
  const d = useDaemonValue<Integration[]>(host, async (h) => parseIntegrations((await integrations(h)).integrations));
  const [failed, setFailed] = useState<string[]>([]);

  const change = (op: "install" | "uninstall", targets?: string[]) =>
    d.act(`${op}:${targets?.join(",") ?? "*"}`, async () => {
      setFailed([]);
      const a = await changeIntegrations(host, op, targets);
      setFailed(failedResults(a.results).map((r) => (r.target ? `${r.target}: ${r.error || t("daemon.integrationFailed")}` : r.error || t("daemon.integrationFailed"))));
      return parseIntegrations(a.integrations);
    });

  const list = d.value;
  const canInstallAll = list?.some((i) => ["missing", "outdated"].includes(integrationState(i.status)));
  return (
    <>
      <div className="sheet-intro">
        <p>{t("daemon.integrationsIntro")}</p>
        <button type="button" className="btn btn-sm btn-primary" disabled={!canInstallAll || d.busy !== null} onClick={() => void change("install")}>
          {d.busy === "install:*" && <Spinner size={11} />}
          {t("daemon.installAll")}
        </button>
      </div>
      <ErrorLine text={d.error} />
      {failed.map((f) => (
        <ErrorLine key={f} text={f} />
      ))}
      {list === null && !d.error && <Loading />}
      {list !== null && list.length === 0 && <p className="sheet-note">{t("daemon.noIntegrations")}</p>}
      {list !== null && list.length > 0 && (
        <ul className="sheet-list" data-testid="integrations">
          {list.map((i) => {
            const st = integrationState(i.status);
            const busyHere = d.busy?.endsWith(`:${i.target}`);
            return (
              <li key={i.target} className="sheet-item" data-target={i.target} data-status={i.status}>
                <div className="sheet-item-main">
                  <span className="sheet-item-title mono">{i.target}</span>
                  <Pill tone={TONE[st]}>{st === "other" ? i.status : t(`daemon.integration_${st}`)}</Pill>
                </div>
                <div className="sheet-item-actions">
                  {busyHere && <Spinner size={12} />}
                  {(st === "missing" || st === "outdated") && (
                    <button type="button" className="btn btn-sm" disabled={d.busy !== null} onClick={() => void change("install", [i.target])}>
                      {st === "outdated" ? t("daemon.update") : t("daemon.install")}
                    </button>
                  )}
                  {(st === "installed" || st === "outdated") && (
                    <button type="button" className="btn btn-sm btn-ghost" disabled={d.busy !== null} onClick={() => void change("uninstall", [i.target])}>
                      {t("daemon.uninstall")}
                    </button>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}
