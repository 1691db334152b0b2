// The host daemon sheet: integrations, options, update, doctor and release notes of one host.
import "../../styles/settings.css";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Health } from "../../hosts/events";
import { hookFeed } from "../../daemon/hookFeed";
import { useFocusTrap } from "../common";
import { IconX } from "../icons";
import { DoctorTab } from "./DoctorTab";
import { IntegrationsTab } from "./IntegrationsTab";
import { OptionsTab } from "./OptionsTab";
import { UpdateTab, WhatsNewTab } from "./UpdateTabs";

export const SHEET_TABS = ["integrations", "options", "update", "doctor", "whatsNew"] as const;
export type SheetTab = (typeof SHEET_TABS)[number];

export function DaemonSheet(props: { host: string; mux: string; name: string; health: Health; tab?: SheetTab; onClose: () => void }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, props.onClose);
  const [tab, setTab] = useState<SheetTab>(props.tab ?? "integrations");
  useEffect(() => hookFeed.sheetOpened(), []);

  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div className="dialog settings daemon-sheet" role="dialog" aria-modal="true" aria-labelledby="daemon-sheet-title" ref={ref} data-testid="daemon-sheet">
        <header className="settings-head">
          <div className="daemon-sheet-title">
            <h2 className="dialog-title" id="daemon-sheet-title">{t("daemon.title")}</h2>
            <span className="settings-hint">{props.name}</span>
          </div>
          <button type="button" className="btn btn-ghost btn-icon" aria-label={t("daemon.close")} onClick={props.onClose}>
            <IconX size={14} />
          </button>
        </header>
        <div className="settings-frame">
          <nav className="settings-nav" role="tablist" aria-orientation="vertical" aria-label={t("daemon.sections")}>
            {SHEET_TABS.map((s) => (
              <button
                key={s}
                type="button"
                role="tab"
                id={`daemon-tab-${s}`}
                aria-selected={tab === s}
                aria-controls="daemon-panel"
                className={`settings-tab${tab === s ? " on" : ""}`}
                onClick={() => setTab(s)}
                data-autofocus={tab === s ? "" : undefined}
              >
                {t(`daemon.tab_${s}`)}
              </button>
            ))}
          </nav>
          <div className="settings-panel" role="tabpanel" id="daemon-panel" aria-labelledby={`daemon-tab-${tab}`}>
            {tab === "integrations" && <IntegrationsTab host={props.host} />}
            {tab === "options" && <OptionsTab host={props.host} />}
            {tab === "update" && <UpdateTab host={props.host} />}
            {tab === "doctor" && <DoctorTab host={props.host} mux={props.mux} health={props.health} />}
            {tab === "whatsNew" && <WhatsNewTab />}
          </div>
        </div>
      </div>
    </div>
  );
}
