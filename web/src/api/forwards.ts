// The bridge's port forwards: only ever for remote hosts.
import { call } from "./client";

export interface HostForward {
  host: string;
  port: number;
  [k: string]: unknown;
}

const CHANGED = "zorvi:forwards-changed";

/** After any successful forward or unforward, lists of forwards read again. */
export function onForwardsChanged(fn: () => void): () => void {
  window.addEventListener(CHANGED, fn);
  return () => window.removeEventListener(CHANGED, fn);
}

const changed = <T>(answer: T): T => {
  window.dispatchEvent(new Event(CHANGED));
  return answer;
};

export async function forwardPorts(host: string, ports: number[]): Promise<unknown> {
  if (host === "") throw new Error("this machine needs no forward");
  return changed(await call("/gateway/v1/hosts/forward", { json: { host, ports }, timeoutMs: 30_000 }));
}

export async function listForwards(): Promise<HostForward[]> {
  try {
    const r = await call<{ forwards?: unknown }>("/gateway/v1/hosts/forwards", { timeoutMs: 5_000 });
    return Array.isArray(r.forwards) ? (r.forwards as HostForward[]) : [];
  } catch {
    return [];
  }
}

export async function unforward(host: string, port: number, pid = 0): Promise<unknown> {
  return changed(await call("/gateway/v1/hosts/unforward", { json: { host, port, pid }, timeoutMs: 15_000 }));
}

/** Address a preview opens: forwards first for a remote host. */
export async function previewAddress(host: string, port: number, helperPorts: number[] = []): Promise<string> {
  if (host !== "") await forwardPorts(host, [port, ...helperPorts]);
  return `http://localhost:${port}`;
}
