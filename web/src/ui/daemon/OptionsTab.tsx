// The daemon's own settings and how it updates itself.
import { useTranslation } from "react-i18next";
import { getSettings, setSetting } from "../../api/routes";
import { AUTO_UPDATE_MODES, KNOWN_OPTIONS, parseSettings, type DaemonSettings } from "../../daemon/daemonRecords";
import { Row, Toggle } from "../settings/SettingsDialog";
import { ErrorLine, Loading, useDaemonValue } from "./parts";

async function settingsOf(p: Promise<Record<string, unknown>>): Promise<DaemonSettings> {
  const s = parseSettings((await p).settings);
  if (!s) throw new Error("malformed settings");
  return s;
}

export function OptionsTab({ host }: { host: string }) {
  const { t } = useTranslation();
  const d = useDaemonValue(host, (h) => settingsOf(getSettings(h)));
  const s = d.value;
  // one change at a time, so answers cannot arrive out of order
  const set = (name: string, value: string) => {
    if (!s) return;
    const expected: DaemonSettings =
      name === "auto-update"
        ? { ...s, autoUpdate: value as DaemonSettings["autoUpdate"] }
        : { ...s, options: s.options.map((o) => (o.name === name ? { ...o, value: value === "on" } : o)) };
    void d.act(name, () => settingsOf(setSetting(host, name, value)), expected);
  };
  return (
    <>
      <ErrorLine text={d.error} />
      {s === null && !d.error && <Loading />}
      {s !== null && (
        <>
          <h3 className="settings-heading">{t("daemon.autoUpdate")}</h3>
          <Row label={t("daemon.autoUpdateLabel")} hint={t("daemon.autoUpdateHint")}>
            <div className="segmented" role="radiogroup" aria-label={t("daemon.autoUpdateLabel")}>
              {AUTO_UPDATE_MODES.map((m) => (
                <button key={m} type="button" role="radio" aria-checked={s.autoUpdate === m} className={s.autoUpdate === m ? "on" : ""} disabled={d.busy !== null} onClick={() => set("auto-update", m)}>
                  {t(`daemon.autoUpdate_${m}`)}
                </button>
              ))}
            </div>
          </Row>
          <h3 className="settings-heading">{t("daemon.options")}</h3>
          {s.options.length === 0 && <p className="sheet-note">{t("daemon.noOptions")}</p>}
          {s.options.map((o) => {
            const known = KNOWN_OPTIONS.includes(o.name);
            const hint = [known ? t(`daemon.option.${o.name}.hint`) : o.summary, o.pending ? t("daemon.pending") : ""].filter(Boolean).join(" ");
            return (
              <Row key={o.name} label={known ? t(`daemon.option.${o.name}.label`) : o.name} hint={hint} htmlFor={`daemon-opt-${o.name}`}>
                <Toggle id={`daemon-opt-${o.name}`} checked={o.value} disabled={d.busy !== null} onChange={(v) => set(o.name, v ? "on" : "off")} />
              </Row>
            );
          })}
        </>
      )}
    </>
  );
}
