// Settings, What's New: the desktop update on offer and the release notes.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { isDesktop } from "../../platform/bridge";
import { releaseNotes, type Release, type UpdateState } from "../../desktop/desktopUpdate";
import { desktopUpdateState, restartToUpdate } from "../../desktop/desktopUpdateCheck";
import { Spinner } from "../common";
import "../../styles/desktop.css";

/** Where the successor product is downloaded from. */
export const SUCCESSOR_DOWNLOAD_URL = "https://zorvi.dev/download";

export function WhatsNewSection() {
  const { t } = useTranslation();
  const [state, setState] = useState<UpdateState | null | "loading">(isDesktop() ? "loading" : null);
  useEffect(() => {
    let live = true;
    void desktopUpdateState().then((s) => live && setState(s));
    return () => {
      live = false;
    };
  }, []);
  if (state === "loading") return <Spinner />;
  if (state === null) return <p className="settings-hint" data-testid="whats-new">{t("desktop.onlyInDesktop")}</p>;
  return (
    <div data-testid="whats-new">
      <UpdateCard state={state} />
      <ReleaseList releases={state.releases} />
    </div>
  );
}

export function UpdateCard({ state }: { state: UpdateState }) {
  const { t } = useTranslation();
  const [phase, setPhase] = useState<{ kind: "idle" } | { kind: "updating" } | { kind: "failed"; error: string }>({ kind: "idle" });
  const restart = async () => {
    setPhase({ kind: "updating" });
    const error = await restartToUpdate();
    // on success the shell restarts; "Updating…" stays until then
    if (error !== null) setPhase({ kind: "failed", error });
  };
  if (state.updateKind === "none") {
    return (
      <div className="update-card" data-kind="none" data-testid="update-card">
        <p className="update-title">{t("desktop.upToDate", { version: state.current })}</p>
      </div>
    );
  }
  return (
    <div className="update-card" data-kind={state.updateKind} data-testid="update-card">
      <div className="update-text">
        <p className="update-title">{t("desktop.available", { version: state.latest })}</p>
        <p className="update-sub">{state.updateKind === "download" ? t("desktop.successor") : t("desktop.running", { version: state.current })}</p>
        {phase.kind === "failed" && (
          <p className="field-error" role="alert">
            {t("desktop.updateFailed", { error: phase.error })}
          </p>
        )}
      </div>
      {state.updateKind === "restart" ? (
        <button type="button" className="btn btn-primary" disabled={phase.kind === "updating"} onClick={() => void restart()}>
          {phase.kind === "updating" ? (
            <>
              <Spinner size={12} /> {t("desktop.updating")}
            </>
          ) : (
            t("desktop.restart")
          )}
        </button>
      ) : (
        <a className="btn btn-primary" href={SUCCESSOR_DOWNLOAD_URL} target="_blank" rel="noopener noreferrer">
          {t("desktop.download")}
        </a>
      )}
    </div>
  );
}

export function ReleaseList({ releases }: { releases: Release[] }) {
  const { t, i18n } = useTranslation();
  if (releases.length === 0) return null;
  return (
    <section className="release-list" aria-label={t("desktop.releaseNotes")}>
      <h3 className="settings-heading">{t("desktop.releaseNotes")}</h3>
      {releases.map((r) => (
        <article key={r.version} className="release">
          <h4>
            {r.version}
            {r.date && <span className="release-date">{r.date}</span>}
          </h4>
          <p className="release-notes">{releaseNotes(r, i18n.language)}</p>
        </article>
      ))}
    </section>
  );
}
