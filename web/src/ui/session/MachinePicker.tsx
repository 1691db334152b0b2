// "Open a machine": the machines with their state, the active host's
// multiplexers, the All hosts tab and a field for another target.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { listMuxes, type MuxChoice } from "../../api/routes";
import { checkAll, connectState, refreshHosts } from "../../hosts/connect";
import { composeTarget } from "../../hosts/hostTarget";
import { activeTab } from "../../hosts/hostTabs";
import { hostsState, machineName, machineTarget, openAllHostsTab, openTab, type HostProblem } from "../../hosts/hosts";
import { daemonMux, muxOptions, optionIdOf, storedChoiceOf } from "../../hosts/muxChoices";
import { Spinner, useFocusTrap } from "../common";
import { IconLaptop, IconLayers, IconServer, IconTerminal } from "../icons";
import { MachineStatus } from "../MachineStatus";
import { ProblemNotice } from "../ProblemNotice";
import { useStore } from "../../storage/store";

const COMPOSE_ERRORS = { emptyHost: "connect.errEmptyHost", badHost: "connect.errBadHost", badPort: "connect.errBadPort" } as const;

export function MachinePicker({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const hs = useStore(hostsState);
  const machines = useStore(connectState);
  const [busy, setBusy] = useState<string | null>(null);
  const [problem, setProblem] = useState<HostProblem | null>(null);
  const [typed, setTyped] = useState("");
  const [err, setErr] = useState("");
  const [muxes, setMuxes] = useState<MuxChoice[] | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, onClose);
  const localLabel = t("connect.thisMachine");
  const current = activeTab(hs.tabs);

  useEffect(() => {
    refreshHosts();
    void checkAll();
  }, []);

  useEffect(() => {
    let live = true;
    setMuxes(null);
    void listMuxes(hs.host)
      .then((list) => live && setMuxes(list))
      .catch(() => live && setMuxes([]));
    return () => {
      live = false;
    };
  }, [hs.host]);

  const run = async (key: string, open: () => Promise<HostProblem | null>) => {
    setBusy(key);
    setProblem(null);
    const p = await open();
    setBusy(null);
    if (p) setProblem(p);
    else onClose();
  };
  const chooseHost = (host: string) => void run(`host:${host}`, () => openTab(host, ""));
  const chooseMux = (id: string) => {
    const list = muxes ?? [];
    void run(`mux:${id}`, () => openTab(hs.host, storedChoiceOf(id, list), daemonMux(list)));
  };

  const options = muxOptions(muxes ?? []);
  const currentMux = optionIdOf(hs.mux, muxes ?? []);
  const hostName = machineName(hs.host, localLabel);

  return (
    <div className="popover-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={ref} className="popover picker" role="dialog" aria-modal="true" aria-label={t("tabs.pickerTitle")} data-testid="machine-picker">
        <div className="popover-title">{t("tabs.pickerTitle")}</div>
        <ul className="picker-list">
          {machines.hosts.map((h) => {
            const { ssh, address } = machineTarget(h);
            const full = h === "" ? t("machine.localTarget", { address }) : t("machine.remoteTarget", { ssh, address });
            return (
              <li key={h || "local"}>
                <button
                  type="button"
                  className="picker-item"
                  disabled={busy !== null}
                  onClick={() => chooseHost(h)}
                  data-host={h}
                  title={full}
                  aria-description={full}
                >
                  {h === "" ? <IconLaptop size={15} /> : <IconServer size={15} />}
                  <span className="picker-name">{machineName(h, localLabel)}</span>
                  {busy === `host:${h}` ? <Spinner size={10} /> : <MachineStatus status={machines.status[h]} />}
                </button>
              </li>
            );
          })}
          <li>
            <button type="button" className="picker-item" disabled={busy !== null || current?.kind === "all"} onClick={() => (openAllHostsTab(), onClose())} data-testid="open-all-hosts">
              <IconLayers size={15} />
              <span className="picker-name">{t("tabs.allHosts")}</span>
              <span className="picker-hint">{t("tabs.allHostsHint")}</span>
            </button>
          </li>
        </ul>

        <div className="picker-section" data-testid="picker-muxes">
          <div className="picker-heading">{t("tabs.muxesOn", { name: hostName })}</div>
          {muxes === null ? (
            <p className="picker-hint picker-pad">
              <Spinner size={10} /> {t("connect.checking")}
            </p>
          ) : options.length === 0 ? (
            <p className="picker-hint picker-pad">{t("tabs.noMuxes")}</p>
          ) : (
            <ul className="picker-list">
              {options.map((o) => (
                <li key={o.id}>
                  <button
                    type="button"
                    className="picker-item"
                    disabled={busy !== null}
                    aria-current={o.id === currentMux && current?.kind !== "all" ? "true" : undefined}
                    onClick={() => chooseMux(o.id)}
                    data-mux={o.id}
                  >
                    <IconTerminal size={15} />
                    <span className="picker-name">{o.label}</span>
                    {o.isDefault && <span className="picker-hint">{t("tabs.muxDefault")}</span>}
                    {busy === `mux:${o.id}` && <Spinner size={10} />}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>

        <form
          className="picker-new"
          onSubmit={(e) => {
            e.preventDefault();
            const at = typed.lastIndexOf("#");
            const r = at >= 0 ? composeTarget(typed.slice(0, at), typed.slice(at + 1)) : composeTarget(typed, "");
            if (!r.ok) {
              setErr(t(COMPOSE_ERRORS[r.error]));
              return;
            }
            setErr("");
            chooseHost(r.target);
          }}
        >
          <input
            className="input input-sm"
            value={typed}
            placeholder={t("tabs.newTarget")}
            aria-label={t("tabs.newTarget")}
            onChange={(e) => setTyped(e.target.value)}
            spellCheck={false}
            data-autofocus
          />
          <button type="submit" className="btn btn-sm btn-primary" disabled={busy !== null}>
            {t("connect.connect")}
          </button>
        </form>
        {err && (
          <p className="field-error" role="alert">
            {err}
          </p>
        )}
        {problem && <ProblemNotice problem={problem} name={machineName(problem.host, localLabel)} takeFocus />}
      </div>
    </div>
  );
}
