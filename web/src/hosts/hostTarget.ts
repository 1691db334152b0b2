// Host targets: "" is this machine; anything else is an ssh destination,
// optionally followed by "#" and the daemon port when it is not the default.

export const DEFAULT_DAEMON_PORT = 24543;

export type Target = string;

export function isLocal(target: Target): boolean {
  return target === "";
}

/** Port field text → port, or null. Digits only, at most five, 1..65535. */
export function parsePort(text: string): number | null {
  if (!/^[0-9]{1,5}$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= 65535 ? n : null;
}

export interface TargetParts {
  ssh: string;
  port: number;
}

/** Splits a target for display at its last "#". */
export function splitTarget(target: Target): TargetParts {
  const at = target.lastIndexOf("#");
  if (at < 0) return { ssh: target, port: DEFAULT_DAEMON_PORT };
  const port = parsePort(target.slice(at + 1));
  return { ssh: target.slice(0, at), port: port ?? DEFAULT_DAEMON_PORT };
}

export function daemonAddress(target: Target): string {
  return `127.0.0.1:${splitTarget(target).port}`;
}

export type ComposeError = "emptyHost" | "badHost" | "badPort";

export type ComposeResult = { ok: true; target: Target } | { ok: false; error: ComposeError };

/** Builds a target from the add-machine fields. */
export function composeTarget(sshText: string, portText: string): ComposeResult {
  const ssh = sshText.trim();
  if (ssh === "") return { ok: false, error: "emptyHost" };
  // eslint-disable-next-line no-control-regex
  if (/[\s#]/.test(ssh) || /[\u0000-\u001f\u007f]/.test(ssh)) return { ok: false, error: "badHost" };
  const portField = portText.trim();
  if (portField === "") return { ok: true, target: ssh };
  const port = parsePort(portField);
  if (port === null) return { ok: false, error: "badPort" };
  return { ok: true, target: port === DEFAULT_DAEMON_PORT ? ssh : `${ssh}#${port}` };
}

/**
 * Canonical form of a stored or typed target: the default daemon port is
 * dropped so "h#24543" and "h" name one machine. Null when the port is bad.
 */
export function normalizeTarget(target: string): Target | null {
  const t = target.trim();
  if (t === "") return "";
  const at = t.lastIndexOf("#");
  if (at < 0) return t;
  const port = t.slice(at + 1);
  if (port === "") return null;
  const r = composeTarget(t.slice(0, at), port);
  return r.ok ? r.target : null;
}

/** A remote target as shown: "host", or "host #24600" for a daemon port that is not the default. */
export function targetLabel(target: Target): string {
  const { ssh, port } = splitTarget(target);
  return port === DEFAULT_DAEMON_PORT ? ssh : `${ssh} #${port}`;
}
