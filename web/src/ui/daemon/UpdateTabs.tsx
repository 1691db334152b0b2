// The daemon's update state and its release notes, from the daemon and the release feed.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { applyUpdate, checkUpdate } from "../../api/routes";
import { versionLabel } from "../../api/version";
import { isOlder, releaseNotes } from "../../desktop/desktopUpdate";
import { parseUpdate, type DaemonUpdate } from "../../daemon/daemonRecords";
import { hookFeed } from "../../daemon/hookFeed";
import { CopyButton, Spinner } from "../common";
import { ErrorLine, failureText, Pill } from "./parts";
import { useStore } from "../../storage/store";

const UPDATE_COMMAND = "zorvi-hook update";

async function updateOf(p: Promise<Record<string, unknown>>): Promise<DaemonUpdate> {
  const a = await p;
  const u = parseUpdate(a.update);
  if (!u) throw new Error(typeof a.error === "string" ? a.error : "malformed update record");
  return u;
}

export function UpdateTab({ host }: { host: string }) {
  const { t } = useTranslation();
  const feed = useStore(hookFeed.store);
  const [record, setRecord] = useState<DaemonUpdate | null>(null);
  const [busy, setBusy] = useState<"check" | "apply" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async (what: "check" | "apply") => {
    setBusy(what);
    setError(null);
    try {
      setRecord(await updateOf(what === "check" ? checkUpdate(host) : applyUpdate(host)));
    } catch (e) {
      setError(failureText(t, e));
    } finally {
      setBusy(null);
    }
  };
  // the daemon's own view of its update is asked for when the tab opens
  useEffect(() => {
    void run("check");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [host]);
  const current = record?.current ?? feed.version;
  const latest = record?.latest ?? feed.manifest?.latest ?? null;
  const available = record ? record.available : feed.updateAvailable;
  const running = record && record.state !== "idle";

  return (
    <>
      <dl className="sheet-facts" data-testid="update-facts">
        <dt>{t("daemon.running")}</dt>
        <dd className="mono">{current ? versionLabel(current) : <Spinner size={11} />}</dd>
        <dt>{t("daemon.latest")}</dt>
        <dd className="mono">{latest ? versionLabel(latest) : feed.failed ? "—" : <Spinner size={11} />}</dd>
      </dl>
      <div className="sheet-status" data-testid="update-status">
        {running ? (
          <Pill tone="info">{t(`daemon.state_${record.state}`)}</Pill>
        ) : available ? (
          <Pill tone="warn">{t("daemon.updateAvailable", { version: versionLabel(latest ?? "") })}</Pill>
        ) : current && latest ? (
          <Pill tone="ok">{t("daemon.upToDate")}</Pill>
        ) : null}
        {feed.failed && <p className="sheet-note">{t("daemon.feedFailed")}</p>}
      </div>
      {record?.error && <ErrorLine text={record.error} />}
      <ErrorLine text={error} />
      <div className="sheet-actions">
        <button type="button" className="btn btn-sm" disabled={busy !== null} onClick={() => void run("check")}>
          {busy === "check" && <Spinner size={11} />}
          {t("daemon.checkNow")}
        </button>
        {record?.available && record.canApply && !running && (
          <button type="button" className="btn btn-sm btn-primary" disabled={busy !== null} onClick={() => void run("apply")}>
            {busy === "apply" && <Spinner size={11} />}
            {t("daemon.installUpdate")}
          </button>
        )}
      </div>
      {record?.available && !record.canApply && (
        <div className="sheet-command">
          <p>{t("daemon.updateByHand")}</p>
          <code className="mono">{UPDATE_COMMAND}</code>
          <CopyButton text={UPDATE_COMMAND} label={t("daemon.copy")} copiedLabel={t("daemon.copied")} />
        </div>
      )}
      {record && (
        <p className="sheet-note">
          {[record.mode && t("daemon.mode", { mode: record.mode }), record.install && t("daemon.installedBy", { install: record.install })].filter(Boolean).join(" · ")}
        </p>
      )}
    </>
  );
}

export function WhatsNewTab() {
  const { t, i18n } = useTranslation();
  const feed = useStore(hookFeed.store);
  if (!feed.manifest) return feed.failed ? <p className="sheet-note">{t("daemon.feedFailed")}</p> : <p className="sheet-note"><Spinner size={12} /> {t("daemon.loading")}</p>;
  return (
    <ol className="release-list" data-testid="release-notes">
      {feed.manifest.releases.map((r) => {
        const isNew = feed.version !== null && isOlder(feed.version, r.version);
        const installed = feed.version !== null && feed.version.replace(/^v/, "") === r.version.replace(/^v/, "");
        return (
          <li key={r.version} className="release" data-version={r.version}>
            <div className="release-head">
              <span className="release-version mono">{versionLabel(r.version)}</span>
              {r.date && <span className="release-date">{r.date}</span>}
              {isNew && <Pill tone="warn">{t("daemon.newRelease")}</Pill>}
              {installed && <Pill tone="ok">{t("daemon.installedRelease")}</Pill>}
            </div>
            <p className="release-notes">{releaseNotes(r, i18n.language)}</p>
          </li>
        );
      })}
    </ol>
  );
}
