// Right panel: its tabs are filled in by the views that own them.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Focus } from "../../lib/session";
import { IconDiff, IconFolder, IconGlobe, IconTerminal } from "../icons";
import { DiffTab } from "../panel/DiffTab";
import { FilesTab } from "../panel/FilesTab";
import { TerminalTab } from "../panel/TerminalTab";
import { WebTab } from "../panel/WebTab";

const TABS = [
  { id: "web", icon: IconGlobe, body: WebTab },
  { id: "files", icon: IconFolder, body: FilesTab },
  { id: "diff", icon: IconDiff, body: DiffTab },
  { id: "term", icon: IconTerminal, body: TerminalTab },
] as const;

export function Rail({ host, mux, focus, overlay, onClose }: { host: string; mux: string; focus: Focus; overlay: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<(typeof TABS)[number]["id"]>("web");
  const Body = TABS.find((x) => x.id === tab)!.body;
  return (
    <aside
      className="rail"
      data-mode={overlay ? "overlay" : "docked"}
      aria-label={t("rail.label")}
      onKeyDown={(e) => {
        if (overlay && e.key === "Escape") onClose();
      }}
    >
      <div className="rail-tabs" role="tablist">
        {TABS.map(({ id, icon: Icon }) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} aria-label={t(`rail.${id}`)} className={tab === id ? "on" : ""} onClick={() => setTab(id)} title={t(`rail.${id}`)}>
            <Icon size={14} /> <span>{t(`rail.${id}`)}</span>
          </button>
        ))}
      </div>
      <div className="rail-body">
        <Body host={host} mux={mux} focus={focus} />
      </div>
    </aside>
  );
}
