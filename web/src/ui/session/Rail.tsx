// Right panel: its tabs are filled in by the views that own them.
import { memo, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Focus } from "../../hosts/session";
import { IconDiff, IconFolder, IconGlobe, IconTerminal } from "../icons";
import { DiffTab } from "../panel/DiffTab";
import { FilesTab } from "../panel/FilesTab";
import { TerminalTab } from "../panel/TerminalTab";
import { WebTab } from "../panel/WebTab";
import { useProvideActions } from "./useProvideActions";
import { hasRailPin } from "../../workspace/railPins";

const TABS = [
  { id: "web", icon: IconGlobe, body: WebTab },
  { id: "files", icon: IconFolder, body: FilesTab },
  { id: "diff", icon: IconDiff, body: DiffTab },
  { id: "term", icon: IconTerminal, body: TerminalTab },
] as const;
type RailTab = (typeof TABS)[number]["id"];

let wanted: RailTab | null = null;
/** The tab a hidden panel opens on when a shortcut shows it. */
export function wantRailTab(id: RailTab): void {
  wanted = id;
}

/** Rendered again only when its props change: the page keeps the focus while its node is as it was. */
export const Rail = memo(function Rail({ host, mux, focus, overlay, onClose }: { host: string; mux: string; focus: Focus; overlay: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<RailTab>(() => wanted ?? "web");
  useEffect(() => {
    wanted = null;
  }, []);
  useProvideActions({ railWeb: () => setTab("web"), railFiles: () => setTab("files"), railDiff: () => setTab("diff"), railTerm: () => hasRailPin(host, mux, focus.node?.group.id) && setTab("term") });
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
});
