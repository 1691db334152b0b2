// The strip of host tabs above the session page.
import { memo, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { eventStreams, type Health } from "../../hosts/events";
import { closeHostTab, dismissProblem, hostsState, machineName, machineTarget, switchTab } from "../../hosts/hosts";
import type { HostTab } from "../../hosts/hostTabs";
import { isMacPlatform, tabKeyAction, type TabKeyAction } from "../../desktop/tabKeys";
import { isDesktop } from "../../platform/bridge";
import { menuTabAction, onMenuChoice } from "../../desktop/menuActions";
import { hostTabTitle } from "./tabTitle";
import { navStep } from "../../hosts/navHistory";
import { Spinner } from "../common";
import { IconPlus, IconSettings, IconX, Logo } from "../icons";
import { ProblemNotice } from "../ProblemNotice";
import { insideTerminal, terminalKeepsChord } from "../../terminal/keys";
import { MachinePicker } from "./MachinePicker";
import { SettingsDialog } from "../settings/SettingsDialog";
import { useProvideActions } from "./useProvideActions";
import { useStore } from "../../storage/store";

/**
 * Renders only when the tabs, the active health or this machine's name
 * change, not with every render of the session page: each tab's titles ask
 * the translations and the stored machine names again.
 */
export const HostTabs = memo(function HostTabs({ health, localName }: { health: Health; localName: string }) {
  const { t } = useTranslation();
  const hs = useStore(hostsState);
  const [picker, setPicker] = useState(false);
  const [settings, setSettings] = useState(false);
  // this machine's tab reads the name the page shows it with
  const localLabel = localName;
  useProvideActions({ settings: () => setSettings((open) => !open) });

  useEffect(() => {
    const mac = isMacPlatform();
    const onKey = (e: KeyboardEvent) => {
      if (insideTerminal(e.target) && terminalKeepsChord(e, mac)) return;
      const a = tabKeyAction(e, mac, isDesktop());
      if (!a) return;
      e.preventDefault();
      runTabAction(a);
    };
    const runTabAction = (a: TabKeyAction | null) => {
      if (!a) return;
      const tabs = hostsState.get().tabs;
      if (a.kind === "select") {
        const tab = tabs.tabs[a.index];
        if (tab && tab.id !== tabs.activeId) void switchTab(tab.id);
      } else if (a.kind === "new") setPicker(true);
      else if (a.kind === "close" && tabs.activeId) void closeHostTab(tabs.activeId);
      else if (a.kind === "back") navStep(-1);
      else if (a.kind === "forward") navStep(1);
    };
    window.addEventListener("keydown", onKey);
    const offMenu = isDesktop() ? onMenuChoice((c) => runTabAction(menuTabAction(c))) : () => undefined;
    return () => {
      window.removeEventListener("keydown", onKey);
      offMenu();
    };
  }, []);

  const title = (tab: HostTab) => hostTabTitle(tab, t("tabs.allHosts"), localLabel);
  const mac = isMacPlatform();
  const fullTitle = (tab: HostTab, i: number) => {
    const { ssh, address } = machineTarget(tab.host);
    const target = tab.kind === "all" ? "" : tab.host === "" ? t("machine.localTarget", { address }) : t("machine.remoteTarget", { ssh, address });
    const key = i < 9 ? `(${mac ? "⌘" : "Ctrl+"}${i + 1})` : "";
    return [title(tab), target, key].filter(Boolean).join("\n");
  };

  // the active tab is always in view, however many tabs crowd the strip
  useEffect(() => {
    document.querySelector(".tabs .tab.is-active")?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [hs.tabs.activeId]);

  const problemTab = hs.problem ? hs.tabs.tabs.find((x) => x.id === hs.problem!.tabId) : undefined;

  return (
    <header className="tabs-bar">
      <a className="tabs-home" href="/" title={t("tabs.home")} aria-label={t("tabs.home")}>
        <Logo size={20} />
      </a>
      <div className="tabs">
        <div className="tabs-list" role="tablist" aria-label={t("tabs.label")}>
        {hs.tabs.tabs.map((tab, i) => {
          const active = tab.id === hs.tabs.activeId;
          const h: Health | null = active ? health : eventStreams.peek(tab.host, tab.mux)?.health ?? null;
          return (
            <div
              key={tab.id}
              className={`tab${active ? " is-active" : ""}${hs.problem?.tabId === tab.id ? " has-problem" : ""}`}
              data-testid="host-tab"
              data-tab-id={tab.id}
            >
              <button
                type="button"
                role="tab"
                aria-selected={active}
                className="tab-main"
                title={fullTitle(tab, i)}
                onClick={() => !active && void switchTab(tab.id)}
                onKeyDown={(e) => {
                  // the close button is for the mouse; the keyboard closes the focused tab
                  if (e.key === "Delete" && hs.tabs.tabs.length > 1) {
                    e.preventDefault();
                    void closeHostTab(tab.id);
                  }
                }}
              >
                {hs.switching === tab.id ? (
                  <Spinner size={10} />
                ) : (
                  <span className={`dot dot-${h ?? "idle"}`} aria-hidden="true" />
                )}
                <span className="tab-title">{title(tab)}</span>
              </button>
              {hs.tabs.tabs.length > 1 && (
                <button type="button" className="tab-close" aria-hidden="true" tabIndex={-1} title={t("tabs.close")} onClick={() => void closeHostTab(tab.id)}>
                  <IconX size={12} />
                </button>
              )}
            </div>
          );
        })}
        </div>
        <button type="button" className="tab-add" aria-label={t("tabs.add")} title={t("tabs.add")} onClick={() => setPicker(true)} data-testid="tab-add">
          <IconPlus size={14} />
        </button>
      </div>
      {hs.problem && (
        <div className="tabs-problem">
          <ProblemNotice
            problem={hs.problem}
            name={problemTab ? machineName(problemTab.host, localLabel) : hs.problem.host}
            onRetry={() => void switchTab(hs.problem!.tabId)}
            onClose={dismissProblem}
          />
        </div>
      )}
      <button type="button" className="tab-add tabs-settings" aria-label={t("settings.open")} title={t("settings.open")} onClick={() => setSettings(true)} data-testid="open-settings">
        <IconSettings size={16} />
      </button>
      {picker && <MachinePicker onClose={() => setPicker(false)} />}
      {settings && <SettingsDialog onClose={() => setSettings(false)} />}
    </header>
  );
});
