// A host tab's short title: the machine, then the multiplexer when known.
import { machineName } from "../../hosts/hosts";
import { muxLabel, type HostTab } from "../../hosts/hostTabs";

export function hostTabTitle(tab: HostTab, allHostsLabel: string, localLabel: string): string {
  const m = tab.kind === "all" ? allHostsLabel : machineName(tab.host, localLabel);
  const mux = tab.mux || tab.seenMux;
  return mux ? `${m} · ${muxLabel(mux)}` : m;
}
