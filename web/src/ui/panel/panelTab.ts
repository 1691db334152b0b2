import type { Focus } from "../../hosts/session";

// What every right-panel tab is given: the host tab it belongs to and the
// node in focus there.
export interface PanelTabProps {
  host: string;
  mux: string;
  focus: Focus;
}
