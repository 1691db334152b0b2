// The strip of host tabs above the session page.
import { useEffect, useState } from "react";
import { useRouter } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { eventStreams, type Health } from "../../lib/events";
import { closeHostTab, dismissProblem, hostsState, machineName, openTab, switchTab, type HostProblem } from "../../lib/hosts";
import { muxLabel, type HostTab } from "../../lib/hostTabs";
import { isMacPlatform, tabKeyAction } from "../../lib/tabKeys";
import { getRecentHosts } from "../../lib/storage";
import { composeTarget } from "../../lib/hostTarget";
import { isDesktop, Spinner, useStore } from "../common";
import { IconLaptop, IconPlus, IconServer, IconX, Logo } from "../icons";
import { ProblemNotice } from "../ProblemNotice";
import { insideTerminal, terminalKeepsChord } from "../../terminal/keys";

export function HostTabs({ health }: { health: Health }) {
  const { t } = useTranslation();
  const router = useRouter();
  const hs = useStore(hostsState);
  const [picker, setPicker] = useState(false);
  const localLabel = t("connect.thisMachine");

  useEffect(() => {
    const mac = isMacPlatform();
    const onKey = (e: KeyboardEvent) => {
      if (insideTerminal(e.target) && terminalKeepsChord(e, mac)) return;
      const a = tabKeyAction(e, mac, isDesktop());
      if (!a) return;
      e.preventDefault();
      const tabs = hostsState.get().tabs;
      if (a.kind === "select") {
        const tab = tabs.tabs[a.index];
        if (tab && tab.id !== tabs.activeId) void switchTab(tab.id);
      } else if (a.kind === "new") setPicker(true);
      else if (a.kind === "close" && tabs.activeId) void closeHostTab(tabs.activeId);
      else if (a.kind === "back") router.history.back();
      else if (a.kind === "forward") router.history.forward();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [router]);

  const title = (tab: HostTab) => {
    const m = tab.kind === "all" ? t("tabs.allHosts") : machineName(tab.host, localLabel);
    const mux = tab.mux || tab.seenMux;
    return mux ? `${m} · ${muxLabel(mux)}` : m;
  };

  const problemTab = hs.problem ? hs.tabs.tabs.find((x) => x.id === hs.problem!.tabId) : undefined;

  return (
    <div className="tabs-bar">
      <a className="tabs-home" href="/" title={t("tabs.home")} aria-label={t("tabs.home")}>
        <Logo size={20} />
      </a>
      <div className="tabs" role="tablist" aria-label={t("tabs.label")}>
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
                title={i < 9 ? `${title(tab)}  (${isMacPlatform() ? "⌘" : "Ctrl+"}${i + 1})` : title(tab)}
                onClick={() => !active && void switchTab(tab.id)}
              >
                {hs.switching === tab.id ? (
                  <Spinner size={10} />
                ) : (
                  <span className={`dot dot-${h ?? "idle"}`} aria-hidden="true" />
                )}
                <span className="tab-title">{title(tab)}</span>
              </button>
              {hs.tabs.tabs.length > 1 && (
                <button type="button" className="tab-close" aria-label={t("tabs.close")} onClick={() => void closeHostTab(tab.id)}>
                  <IconX size={12} />
                </button>
              )}
            </div>
          );
        })}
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
      {picker && <MachinePicker onClose={() => setPicker(false)} />}
    </div>
  );
}

function MachinePicker({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<string | null>(null);
  const [problem, setProblem] = useState<HostProblem | null>(null);
  const [typed, setTyped] = useState("");
  const [err, setErr] = useState("");
  const localLabel = t("connect.thisMachine");
  const hosts = ["", ...getRecentHosts()];

  const choose = async (host: string) => {
    setBusy(host);
    setProblem(null);
    const p = await openTab(host, "");
    setBusy(null);
    if (p) setProblem(p);
    else onClose();
  };

  useEffect(() => {
    const k = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", k);
    return () => window.removeEventListener("keydown", k);
  }, [onClose]);

  return (
    <div className="popover-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="popover picker" role="dialog" aria-label={t("tabs.pickerTitle")} data-testid="machine-picker">
        <div className="popover-title">{t("tabs.pickerTitle")}</div>
        <ul className="picker-list">
          {hosts.map((h) => (
            <li key={h || "local"}>
              <button type="button" className="picker-item" disabled={busy !== null} onClick={() => void choose(h)} data-host={h}>
                {h === "" ? <IconLaptop size={15} /> : <IconServer size={15} />}
                <span>{machineName(h, localLabel)}</span>
                {busy === h && <Spinner size={10} />}
              </button>
            </li>
          ))}
        </ul>
        <form
          className="picker-new"
          onSubmit={(e) => {
            e.preventDefault();
            const at = typed.lastIndexOf("#");
            const r = at >= 0 ? composeTarget(typed.slice(0, at), typed.slice(at + 1)) : composeTarget(typed, "");
            if (!r.ok) {
              setErr(t(r.error === "badPort" ? "connect.errBadPort" : r.error === "badHost" ? "connect.errBadHost" : "connect.errEmptyHost"));
              return;
            }
            setErr("");
            void choose(r.target);
          }}
        >
          <input className="input input-sm" value={typed} placeholder={t("tabs.newTarget")} onChange={(e) => setTyped(e.target.value)} spellCheck={false} autoFocus />
          <button type="submit" className="btn btn-sm btn-primary" disabled={busy !== null}>
            {t("connect.connect")}
          </button>
        </form>
        {err && <p className="field-error">{err}</p>}
        {problem && <ProblemNotice problem={problem} name={machineName(problem.host, localLabel)} />}
      </div>
    </div>
  );
}
