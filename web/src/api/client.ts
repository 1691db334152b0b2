// HTTP access to host daemons through the page's own origin.

export type ApiErrorKind = "unreachable" | "tooOld" | "status";

/** A failed daemon request, classified for display. */
export class ApiError extends Error {
  constructor(
    readonly kind: ApiErrorKind,
    /** HTTP status; 0 when no answer arrived. */
    readonly status: number,
    /** The daemon's own error text, or "". */
    readonly detail: string,
  ) {
    super(detail || (kind === "unreachable" ? "could not reach the gateway" : `HTTP ${status}`));
    this.name = "ApiError";
  }
}

export function baseFor(host: string): string {
  return host === "" ? "/gateway" : `/gateway/hosts/${encodeURIComponent(host)}`;
}

export function wsBaseFor(host: string, loc: { protocol: string; host: string } = location): string {
  return `${loc.protocol === "https:" ? "wss:" : "ws:"}//${loc.host}${baseFor(host)}`;
}

/** Adds query parameters, skipping undefined and empty values. */
export function withQuery(path: string, params: Record<string, string | number | undefined>): string {
  const parts: string[] = [];
  for (const [k, v] of Object.entries(params)) {
    if (v === undefined || v === "") continue;
    parts.push(`${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`);
  }
  if (parts.length === 0) return path;
  return path + (path.includes("?") ? "&" : "?") + parts.join("&");
}

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

// The global is looked up on every call, so a test can stand in for the network there.
const fetchImpl: FetchLike = (input, init) => globalThis.fetch(input, init);

export interface RequestOptions {
  method?: "GET" | "POST";
  /** JSON body (objects) or a raw body. */
  json?: unknown;
  body?: BodyInit;
  contentType?: string;
  timeoutMs?: number;
  /** A 404 means the daemon predates this route. */
  newerRoute?: boolean;
}

export interface RawAnswer {
  status: number;
  ok: boolean;
  body: unknown;
}

/** Sends a request; never throws for HTTP statuses, only for network failure. */
export async function send(url: string, opts: RequestOptions = {}): Promise<RawAnswer> {
  const ctl = new AbortController();
  const timer = opts.timeoutMs ? setTimeout(() => ctl.abort(), opts.timeoutMs) : undefined;
  const headers: Record<string, string> = {};
  let body = opts.body;
  if (opts.json !== undefined) {
    body = JSON.stringify(opts.json);
    headers["Content-Type"] = "application/json";
  } else if (opts.contentType) headers["Content-Type"] = opts.contentType;
  try {
    const res = await fetchImpl(url, {
      method: opts.method ?? (body !== undefined ? "POST" : "GET"),
      headers,
      body,
      signal: ctl.signal,
      cache: "no-store",
    });
    const text = await res.text();
    let parsed: unknown = text;
    if (text !== "") {
      try {
        parsed = JSON.parse(text);
      } catch {
        // keep text
      }
    }
    return { status: res.status, ok: res.ok, body: parsed };
  } catch {
    throw new ApiError("unreachable", 0, "");
  } finally {
    if (timer) clearTimeout(timer);
  }
}

export function errorText(body: unknown): string {
  if (typeof body === "object" && body !== null && typeof (body as { error?: unknown }).error === "string")
    return (body as { error: string }).error;
  return "";
}

/** Turns a non-OK answer into an ApiError. */
export function answerError(a: RawAnswer, newerRoute = false): ApiError {
  if (a.status === 404 && newerRoute) return new ApiError("tooOld", 404, errorText(a.body));
  return new ApiError("status", a.status, errorText(a.body));
}

/** Sends and returns the JSON body of an OK answer, else throws ApiError. */
export async function call<T = Record<string, unknown>>(url: string, opts: RequestOptions = {}): Promise<T> {
  const a = await send(url, opts);
  if (!a.ok) throw answerError(a, opts.newerRoute);
  return (typeof a.body === "object" && a.body !== null ? a.body : {}) as T;
}
