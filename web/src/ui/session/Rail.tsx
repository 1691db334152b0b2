// Right panel: its tabs are filled in by the views that own them.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Focus } from "../../lib/session";
import { IconDiff, IconFolder, IconGlobe, IconTerminal } from "../icons";

const TABS = [
  { id: "web", icon: IconGlobe },
  { id: "files", icon: IconFolder },
  { id: "diff", icon: IconDiff },
  { id: "term", icon: IconTerminal },
] as const;

export function Rail({ focus, overlay, onClose }: { host: string; focus: Focus; overlay: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<(typeof TABS)[number]["id"]>("web");
  const cwd = focus.node?.pane?.cwd || focus.node?.child.cwd;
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
        <div className="rail-empty">
          <p className="rail-empty-title">{t(`rail.${tab}Empty`)}</p>
          {tab === "files" && cwd && <code className="path">{cwd}</code>}
        </div>
      </div>
    </aside>
  );
}
