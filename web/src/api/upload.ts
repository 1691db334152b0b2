// Uploading a file to a host's daemon (pasted or dropped files).
import { ApiError, baseFor, call } from "./client";
import { toBase64 } from "../platform/base64";
import { daemonVersion, RAW_UPLOAD_DAEMON, versionAtLeast } from "./version";

/** Older daemons take uploads as base64 JSON and cannot take more. */
export const MAX_JSON_UPLOAD = 49_283_072;

export function uploadTimeoutMs(size: number): number {
  return 60_000 + Math.ceil(size / 100);
}

export class UploadTooLarge extends Error {
  constructor(readonly size: number) {
    super(`file too large for this host daemon (${size} bytes, limit ${MAX_JSON_UPLOAD})`);
  }
}

export interface UploadFile {
  name: string;
  size: number;
  bytes(): Promise<Uint8Array>;
}

export { toBase64 };

export function uploadUrl(host: string, name: string): string {
  return `${baseFor(host)}/v1/upload?name=${encodeURIComponent(name)}`;
}

/** Uploads one file and returns its path on the host. */
export async function uploadFile(host: string, file: UploadFile, version?: string | null): Promise<string> {
  const v = version === undefined ? await daemonVersion(host) : version;
  const raw = v !== null && versionAtLeast(v, RAW_UPLOAD_DAEMON);
  if (!raw && file.size > MAX_JSON_UPLOAD) throw new UploadTooLarge(file.size);
  const bytes = await file.bytes();
  const timeoutMs = uploadTimeoutMs(file.size);
  const url = uploadUrl(host, file.name);
  const answer = raw
    ? await call<{ ok?: unknown; path?: unknown }>(url, {
        body: bytes as BodyInit,
        contentType: "application/octet-stream",
        timeoutMs,
      })
    : await call<{ ok?: unknown; path?: unknown }>(url, { json: { name: file.name, data: toBase64(bytes) }, timeoutMs });
  if (answer.ok !== true || typeof answer.path !== "string") throw new ApiError("status", 200, "unexpected upload answer");
  return answer.path;
}
