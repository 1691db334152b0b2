// Rate-limit rings in the header and the details behind them.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { headerAccounts, isWarning, paceOf, type UsageRecord } from "../../chat/usage";
import { useUsage } from "../../chat/useUsage";

const peak = (r: UsageRecord) => Math.max(0, ...r.windows.map((w) => w.usedPercentage));

function Ring({ pct, label }: { pct: number; label: string }) {
  const r = 8;
  const c = 2 * Math.PI * r;
  const used = Math.min(100, Math.max(0, pct));
  return (
    <svg width="22" height="22" viewBox="0 0 22 22" className={`usage-ring${isWarning(pct) ? " warn" : ""}`} role="img" aria-label={label}>
      <circle cx="11" cy="11" r={r} className="usage-ring-track" />
      <circle cx="11" cy="11" r={r} className="usage-ring-used" strokeDasharray={`${(used / 100) * c} ${c}`} transform="rotate(-90 11 11)" />
    </svg>
  );
}

export function UsageRings() {
  const { t } = useTranslation();
  const usage = useUsage();
  const [open, setOpen] = useState(false);
  if (usage.accounts.length === 0 && !usage.off) return null;
  const top = headerAccounts(usage.accounts);
  const now = Date.now();
  return (
    <div className="usage">
      <button type="button" className="btn btn-ghost btn-sm usage-button" onClick={() => setOpen((o) => !o)} aria-expanded={open} data-testid="usage-rings">
        {usage.off ? (
          <span className="muted">{t("usage.off")}</span>
        ) : (
          top.map((r) => (
            <span key={`${r.agent}|${r.accountId}`} className="usage-top">
              <Ring pct={peak(r)} label={`${r.accountLabel} ${Math.round(peak(r))}%`} />
              <span className="usage-top-pct">{Math.round(peak(r))}%</span>
            </span>
          ))
        )}
      </button>
      {open && (
        <div className="popover usage-details" role="dialog" aria-label={t("usage.title")} data-testid="usage-details">
          <div className="popover-title">{t("usage.title")}</div>
          {usage.off && <p className="muted">{t("usage.offDetail")}</p>}
          {usage.accounts.map((r) => (
            <section key={`${r.agent}|${r.accountId}`} className="usage-account">
              <div className="usage-account-head">
                <span className="agent-pill">{r.agent}</span> {r.accountLabel}
              </div>
              {r.windows.map((w) => {
                const pace = paceOf(w, now);
                return (
                  <div key={w.label} className={`usage-window${isWarning(w.usedPercentage) ? " warn" : ""}`} data-pace={pace ?? undefined}>
                    <span className="usage-window-label">{w.label}</span>
                    <span className="usage-bar">
                      <span style={{ width: `${Math.min(100, Math.max(0, w.usedPercentage))}%` }} />
                    </span>
                    <span className="usage-window-pct">{Math.round(w.usedPercentage)}%</span>
                    {pace && <span className={`usage-pace pace-${pace}`}>{t(`usage.pace.${pace}`)}</span>}
                  </div>
                );
              })}
            </section>
          ))}
        </div>
      )}
    </div>
  );
}
