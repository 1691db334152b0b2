// Records the Web tab lists: dev servers and simulators from a host's event
// stream. Everything comes from the daemon, so each member is checked.
import { isRecord } from "../storage/storage";

export interface DevServer {
  id: string;
  name: string;
  process: string;
  port: number;
  cwd: string;
  docker: boolean;
  /** Absent: the daemon cannot stop it. */
  pid: number | null;
}

export interface Simulator {
  udid: string;
  name: string;
  state: string;
  runtime: string;
  deviceType: string;
  /** Where it is served on its host; null when the daemon streams it. */
  port: number | null;
  helperPorts: number[];
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const port = (v: unknown): number | null => (typeof v === "number" && Number.isInteger(v) && v > 0 && v < 65_536 ? v : null);
const pid = (v: unknown): number | null => (typeof v === "number" && Number.isInteger(v) && v > 0 ? v : null);

export function readServers(v: unknown): DevServer[] {
  if (!Array.isArray(v)) return [];
  const out: DevServer[] = [];
  for (const r of v) {
    if (!isRecord(r)) continue;
    const p = port(r.port);
    if (p === null) continue;
    out.push({
      id: text(r.id) || `${p}`,
      name: text(r.name),
      process: text(r.process),
      port: p,
      cwd: text(r.cwd),
      docker: r.source === "docker",
      pid: pid(r.pid),
    });
  }
  return out;
}

export function readSimulators(v: unknown): Simulator[] {
  if (!Array.isArray(v)) return [];
  const out: Simulator[] = [];
  for (const r of v) {
    if (!isRecord(r) || text(r.udid) === "") continue;
    out.push({
      udid: text(r.udid),
      name: text(r.name) || text(r.udid),
      state: text(r.state),
      runtime: text(r.runtime),
      deviceType: text(r.deviceType),
      port: port(r.port),
      helperPorts: Array.isArray(r.helperPorts) ? r.helperPorts.map(port).filter((x): x is number => x !== null) : [],
    });
  }
  return out;
}

/** The name shown for a server: its name, else its process, else ":" and its port. */
export function serverLabel(s: DevServer): string {
  return s.name || s.process || `:${s.port}`;
}

/** The last folder of a path ("" for none). */
export function lastFolder(path: string): string {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts.at(-1) ?? "";
}

export const isBooted = (s: Simulator) => s.state === "Booted";
