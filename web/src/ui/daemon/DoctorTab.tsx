// Which features work on the host, from the daemon's doctor report.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { DOCTOR_DAEMON, versionAtLeast } from "../../api/version";
import { overallState, parseDoctor, refreshDoctor, type DoctorFeature, type DoctorReport, type DoctorStatus } from "../../daemon/doctor";
import { eventStreams, type Health } from "../../hosts/events";
import { hookFeed } from "../../daemon/hookFeed";
import { Spinner } from "../common";
import { ErrorLine, Pill, type Tone } from "./parts";
import { useStore } from "../../storage/store";

const TONE: Record<DoctorStatus, Tone> = { ok: "ok", info: "info", off: "muted", warn: "warn", fail: "err" };

/** The latest report of a host's event stream, kept current. */
function useDoctor(host: string, mux: string): [DoctorReport | null, (r: DoctorReport) => void] {
  const [report, setReport] = useState<DoctorReport | null>(() => parseDoctor(eventStreams.peek(host, mux)?.latest.get("doctor")));
  useEffect(() => {
    const s = eventStreams.get(host, mux);
    setReport(parseDoctor(s.latest.get("doctor")));
    return s.onMember((k) => {
      if (k !== "doctor") return;
      const r = parseDoctor(s.latest.get("doctor"));
      if (r) setReport(r);
    });
  }, [host, mux]);
  return [report, setReport];
}

export function DoctorTab({ host, mux, health }: { host: string; mux: string; health: Health }) {
  const { t } = useTranslation();
  const [report, setReport] = useDoctor(host, mux);
  const version = useStore(hookFeed.store).version;
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<"tooOld" | "failed" | null>(null);

  const refresh = async () => {
    setBusy(true);
    setProblem(null);
    try {
      const r = await refreshDoctor(host);
      if (r) setReport(r);
      else setProblem("tooOld");
    } catch {
      setProblem("failed");
    } finally {
      setBusy(false);
    }
  };

  const tooOld = (version !== null && !versionAtLeast(version, DOCTOR_DAEMON)) || problem === "tooOld";
  // nothing on the stream yet from a daemon that has a doctor: ask for a report of its own
  useEffect(() => {
    if (!report && health === "connected" && version !== null && !tooOld) void refresh();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [host, mux, version]);

  if (health === "offline") return <p className="sheet-note" data-testid="doctor-offline">{t("daemon.doctorOffline")}</p>;
  if (tooOld)
    return <p className="sheet-note" data-testid="doctor-too-old">{t("daemon.doctorTooOld", { min: DOCTOR_DAEMON })}</p>;

  const state = report ? overallState(report) : null;
  return (
    <>
      <div className="sheet-intro">
        <div className="doctor-summary" data-testid="doctor-summary" data-state={state ?? "unknown"}>
          {state ? <Pill tone={state === "fail" ? "err" : state}>{t(`daemon.doctor_${state}`)}</Pill> : <Spinner size={12} />}
          {report && <span className="sheet-note">{[report.hostname, `v${report.version}`].filter(Boolean).join(" · ")}</span>}
        </div>
        <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void refresh()}>
          {busy && <Spinner size={11} />}
          {t("daemon.doctorRefresh")}
        </button>
      </div>
      <ErrorLine text={problem === "failed" ? t("daemon.doctorRefreshFailed") : null} />
      {report && (
        <>
          <h3 className="settings-heading">{t("daemon.features")}</h3>
          <ul className="sheet-list" data-testid="doctor-features">
            {report.features.map((f) => (
              <Feature key={f.id} f={f} report={report} />
            ))}
          </ul>
          {report.checks.length > 0 && <Checks report={report} />}
          {report.fixes.length > 0 && (
            <>
              <h3 className="settings-heading">{t("daemon.fixes")}</h3>
              <ol className="doctor-fixes">
                {report.fixes.map((x) => (
                  <li key={String(x.id)} value={typeof x.id === "number" ? x.id : undefined}>
                    {x.text}
                    {x.note && <span className="settings-hint">{x.note}</span>}
                  </li>
                ))}
              </ol>
            </>
          )}
        </>
      )}
    </>
  );
}

function Feature({ f, report }: { f: DoctorFeature; report: DoctorReport }) {
  const { t } = useTranslation();
  const fixes = (f.fixes ?? []).map((n) => report.fixes.find((x) => x.id === n)?.text).filter((s): s is string => !!s);
  return (
    <li className="sheet-item doctor-feature" data-feature={f.id} data-status={f.status}>
      <div className="sheet-item-main">
        <span className="sheet-item-title">{f.name}</span>
        <span className="settings-hint">{f.about}</span>
        {f.detail && <span className="doctor-detail">{f.detail}</span>}
        {fixes.map((x) => (
          <span key={x} className="doctor-fix">
            {t("daemon.fix", { text: x })}
          </span>
        ))}
      </div>
      <Pill tone={TONE[f.status]}>{t(`daemon.status_${f.status}`)}</Pill>
    </li>
  );
}

function Checks({ report }: { report: DoctorReport }) {
  const { t } = useTranslation();
  const groups = [...new Set(report.checks.map((c) => c.group))];
  return (
    <>
      <h3 className="settings-heading">{t("daemon.checks")}</h3>
      {groups.map((g) => (
        <table key={g} className="doctor-checks">
          <caption>{g}</caption>
          <tbody>
            {report.checks
              .filter((c) => c.group === g)
              .map((c, i) => (
                <tr key={`${c.subject}-${i}`} data-status={c.status}>
                  <th scope="row" className="mono">{c.subject}</th>
                  <td>{c.detail}</td>
                  <td>
                    <Pill tone={TONE[c.status]}>{t(`daemon.status_${c.status}`)}</Pill>
                  </td>
                </tr>
              ))}
          </tbody>
        </table>
      ))}
    </>
  );
}
