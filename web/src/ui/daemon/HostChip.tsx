// The machine at the top of the sidebar; it opens the host daemon sheet and
// marks a failing doctor report or an available daemon update.
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { overallState, parseDoctor } from "../../daemon/doctor";
import { eventStreams, type Health } from "../../hosts/events";
import { hookFeed } from "../../daemon/hookFeed";

import { IconLaptop, IconServer } from "../icons";
import { DaemonSheet, type SheetTab } from "./DaemonSheet";
import { useStore } from "../../storage/store";

function useDoctorState(host: string, mux: string): "ok" | "warn" | "fail" | null {
  const [state, setState] = useState<"ok" | "warn" | "fail" | null>(null);
  useEffect(() => {
    const s = eventStreams.get(host, mux);
    const read = () => {
      const r = parseDoctor(s.latest.get("doctor"));
      setState(r ? overallState(r) : null);
    };
    read();
    return s.onMember((k) => k === "doctor" && read());
  }, [host, mux]);
  return state;
}

export function HostChip(props: { host: string; mux: string; name: string; health: Health; title: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<SheetTab | null>(null);
  const feed = useStore(hookFeed.store);
  const doctor = useDoctorState(props.host, props.mux);
  useEffect(() => {
    hookFeed.setHost(props.host);
    hookFeed.use();
  }, [props.host]);
  const update = feed.host === props.host && feed.updateAvailable;
  const flag = doctor === "fail" || doctor === "warn" ? doctor : null;

  return (
    <>
      <button type="button" className="host-chip host-chip-button" title={`${props.title}\n${t("daemon.open")}`} onClick={() => setOpen(flag ? "doctor" : update ? "update" : "integrations")} data-testid="host-chip">
        <span className="host-icon">{props.host === "" ? <IconLaptop size={15} /> : <IconServer size={15} />}</span>
        <span className="host-name">{props.name}</span>
        <span className={`dot dot-${props.health}`} title={t(`health.${props.health}`)} />
        {flag && <span className={`chip-flag chip-flag-${flag}`} title={t(`daemon.doctor_${flag}`)} data-testid="doctor-flag" />}
        {update && <span className="chip-update" title={t("daemon.updateAvailable", { version: feed.manifest?.latest ?? "" })}>↑</span>}
      </button>
      {open &&
        createPortal(<DaemonSheet host={props.host} mux={props.mux} name={props.name} health={props.health} tab={open} onClose={() => setOpen(null)} />, document.body)}
    </>
  );
}
