// Small pieces the host daemon sheet's tabs share.
import "../../styles/daemon.css";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ApiError } from "../../api/client";
import { Spinner } from "../common";

type T = (k: string, o?: Record<string, unknown>) => string;

/** The text to show for a failed daemon call. */
export function failureText(t: T, e: unknown): string {
  if (e instanceof ApiError) {
    if (e.kind === "tooOld") return t("errors.tooOld");
    if (e.kind === "unreachable") return t("errors.unreachable");
    return e.detail || t("errors.status", { status: e.status });
  }
  return e instanceof Error ? e.message : String(e);
}

/** Loads once per host and lets actions replace the value; late answers of an old host are dropped. */
export function useDaemonValue<V>(host: string, load: (host: string) => Promise<V>) {
  const { t } = useTranslation();
  const [value, setValue] = useState<V | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const hostRef = useRef(host);
  hostRef.current = host;
  const loadRef = useRef(load);
  loadRef.current = load;

  const reload = useCallback(() => {
    const h = host;
    setError(null);
    loadRef.current(h).then(
      (v) => hostRef.current === h && setValue(v),
      (e: unknown) => hostRef.current === h && setError(failureText(t, e)),
    );
  }, [host, t]);
  useEffect(() => {
    setValue(null);
    reload();
  }, [reload]);

  /**
   * Runs an action under a busy key; its answer (when not undefined) becomes
   * the value. An expected value shows at once and is read back on failure.
   */
  const act = useCallback(
    async (key: string, fn: () => Promise<V | undefined>, expected?: V) => {
      const h = host;
      setBusy(key);
      setError(null);
      if (expected !== undefined) setValue(expected);
      try {
        const v = await fn();
        if (hostRef.current === h && v !== undefined) setValue(v);
      } catch (e) {
        if (hostRef.current !== h) return;
        setError(failureText(t, e));
        if (expected !== undefined) loadRef.current(h).then((v) => hostRef.current === h && setValue(v), () => undefined);
      } finally {
        if (hostRef.current === h) setBusy(null);
      }
    },
    [host, t],
  );
  return { value, error, busy, reload, act, setError };
}

export type Tone = "ok" | "warn" | "err" | "muted" | "info";

export function Pill({ tone, children }: { tone: Tone; children: ReactNode }) {
  return <span className={`badge badge-${tone}`}>{children}</span>;
}

export function Loading() {
  const { t } = useTranslation();
  return (
    <p className="sheet-note">
      <Spinner size={12} /> {t("daemon.loading")}
    </p>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p className="settings-error" role="alert">
      {text}
    </p>
  );
}
