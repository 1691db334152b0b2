// Explains why ssh could not reach a remote daemon, from ssh's own words.

export type SshDiagnosis =
  | "forwardingBlocked"
  | "noListener"
  | "hostKey"
  | "auth"
  | "unknownHost"
  | "timeout"
  | "sshRefused"
  | "unknown";

const PATTERNS: [SshDiagnosis, string[]][] = [
  ["forwardingBlocked", ["administratively prohibited", "open failed: administratively"]],
  ["noListener", ["session open refused", "connect failed", "refused by peer"]],
  ["hostKey", ["host key verification failed", "host identification has changed"]],
  ["auth", ["permission denied", "too many authentication", "no supported authentication", "publickey"]],
  ["unknownHost", ["could not resolve hostname", "name or service not known", "nodename nor servname"]],
  ["timeout", ["timed out", "timeout", "operation timed out"]],
  ["sshRefused", ["connection refused", "connection closed by", "network is unreachable", "no route to host"]],
];

export function diagnoseSsh(detail: string): SshDiagnosis {
  const d = detail.toLowerCase();
  for (const [kind, words] of PATTERNS) if (words.some((w) => d.includes(w))) return kind;
  return "unknown";
}
