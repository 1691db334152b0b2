// Settings, Speech: which engine reads replies aloud, with what voice and speed, and when.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { DEFAULT_OPENAI_BASE, getSpeechKey, keyMayGoTo, OPENAI_VOICES, readSpeechSettings, setSpeechKey, type SpeechSettings } from "../../chat/speech";
import { pageReadAloud, useReadAloud } from "../../chat/useReadAloud";
import { KEYS, writeJSON } from "../../storage/storage";
import { Row, Toggle } from "./SettingsDialog";

const TEST_ID = "settings-speech-test";

function useSystemVoices(): SpeechSynthesisVoice[] {
  const [voices, setVoices] = useState<SpeechSynthesisVoice[]>(() => globalThis.speechSynthesis?.getVoices() ?? []);
  useEffect(() => {
    const synth = globalThis.speechSynthesis;
    if (!synth) return;
    const read = () => setVoices(synth.getVoices());
    synth.addEventListener?.("voiceschanged", read);
    return () => synth.removeEventListener?.("voiceschanged", read);
  }, []);
  return voices;
}

export function SpeechSection() {
  const { t } = useTranslation();
  const [s, setS] = useState<SpeechSettings>(() => readSpeechSettings());
  // the address as typed; the stored record reads anything unusable as the default
  const [base, setBase] = useState(s.openaiBaseUrl === DEFAULT_OPENAI_BASE ? "" : s.openaiBaseUrl);
  const [key, setKey] = useState(getSpeechKey);
  const voices = useSystemVoices();
  const queue = useReadAloud();
  const change = (patch: Partial<SpeechSettings>) => {
    const next = { ...s, ...patch };
    writeJSON(KEYS.speech, next);
    setS(readSpeechSettings(next));
  };
  const baseOk = base === "" || readSpeechSettings({ openaiBaseUrl: base }).openaiBaseUrl === base;
  const keyBlocked = key !== "" && !keyMayGoTo(s.openaiBaseUrl);
  const testing = queue.playing === TEST_ID;

  return (
    <>
      <h3 className="settings-heading">{t("settings.speechEngine")}</h3>
      <Row label={t("settings.speechEngine")}>
        <div className="segmented" role="radiogroup" aria-label={t("settings.speechEngine")}>
          {(["system", "openai"] as const).map((e) => (
            <button key={e} type="button" role="radio" aria-checked={s.engine === e} className={s.engine === e ? "on" : ""} onClick={() => change({ engine: e })}>
              {t(`settings.speechEngine_${e}`)}
            </button>
          ))}
        </div>
      </Row>
      {s.engine === "system" ? (
        <Row label={t("settings.speechVoice")} hint={typeof globalThis.speechSynthesis === "undefined" ? t("settings.speechNoSystem") : undefined} htmlFor="set-sys-voice">
          <select id="set-sys-voice" className="select" value={s.systemVoice} onChange={(e) => change({ systemVoice: e.target.value })}>
            <option value="">{t("settings.speechVoiceDefault")}</option>
            {voices.map((v) => (
              <option key={v.voiceURI} value={v.name}>
                {`${v.name} (${v.lang})`}
              </option>
            ))}
          </select>
        </Row>
      ) : (
        <>
          <Row label={t("settings.speechEndpoint")} hint={baseOk ? t("settings.speechEndpointHint", { url: DEFAULT_OPENAI_BASE }) : t("settings.speechEndpointBad")} htmlFor="set-speech-base">
            <input
              id="set-speech-base"
              className="input settings-wide"
              type="url"
              placeholder={DEFAULT_OPENAI_BASE}
              value={base}
              aria-invalid={!baseOk}
              onChange={(e) => {
                setBase(e.target.value);
                change({ openaiBaseUrl: e.target.value.trim() || DEFAULT_OPENAI_BASE });
              }}
            />
          </Row>
          <Row label={t("settings.speechKey")} hint={keyBlocked ? t("settings.speechKeyBlocked") : t("settings.speechKeyHint")} htmlFor="set-speech-key">
            <input
              id="set-speech-key"
              className="input settings-wide"
              type="password"
              autoComplete="off"
              value={key}
              onChange={(e) => {
                setKey(e.target.value);
                setSpeechKey(e.target.value.trim());
              }}
            />
          </Row>
          <Row label={t("settings.speechModel")} htmlFor="set-speech-model">
            <input id="set-speech-model" className="input settings-wide" value={s.openaiModel} onChange={(e) => change({ openaiModel: e.target.value })} />
          </Row>
          <Row label={t("settings.speechVoice")} htmlFor="set-speech-voice">
            <select id="set-speech-voice" className="select" value={s.openaiVoice} onChange={(e) => change({ openaiVoice: e.target.value })}>
              {OPENAI_VOICES.map((v) => (
                <option key={v} value={v}>
                  {v}
                </option>
              ))}
            </select>
          </Row>
        </>
      )}
      <Row label={t("settings.speechSpeed")} hint={`${s.speed.toFixed(2)}×`} htmlFor="set-speech-speed">
        <input id="set-speech-speed" type="range" min={0.5} max={2} step={0.05} value={s.speed} onChange={(e) => change({ speed: Number(e.target.value) })} />
      </Row>
      <Row label={t("settings.speechTest")} hint={queue.error && !testing ? queue.error : undefined}>
        <button type="button" className="btn btn-sm" disabled={!queue.usable && !testing} onClick={() => (testing ? pageReadAloud.stop() : pageReadAloud.request(TEST_ID, t("settings.speechSample")))}>
          {testing ? t("settings.speechStop") : t("settings.speechPlay")}
        </button>
      </Row>
      <h3 className="settings-heading">{t("settings.speechAuto")}</h3>
      <Row label={t("settings.speechAutoLabel")} hint={t("settings.speechAutoHint")} htmlFor="set-speech-auto">
        <Toggle id="set-speech-auto" checked={s.autoSpeak} onChange={(v) => change({ autoSpeak: v })} />
      </Row>
      <Row label={t("settings.speechScope")}>
        <div className="segmented" role="radiogroup" aria-label={t("settings.speechScope")}>
          {(["last", "all"] as const).map((sc) => (
            <button key={sc} type="button" role="radio" aria-checked={s.scope === sc} className={s.scope === sc ? "on" : ""} disabled={!s.autoSpeak} onClick={() => change({ scope: sc })}>
              {t(`settings.speechScope_${sc}`)}
            </button>
          ))}
        </div>
      </Row>
    </>
  );
}
