// Sending a chat message to an agent, with the fallbacks older daemons need.
import { ApiError, baseFor, call, errorText, send, withQuery } from "./client";

export const PROMPT_MS = 10_000;
export const PASTE_MS = 20_000;
export const KEYS_MS = 8_000;

export const INVALID_JSON = "invalid JSON body";
export const NO_TERMINAL_STATE = "no recorded terminal state for that agent session";

export interface ChatImage {
  /** base64 without a data: prefix */
  data: string;
  mimeType: string;
}

/** Where the agent lives in the multiplexer, when known. */
export interface AgentNode {
  /** A pane id when the agent is a pane, else null. */
  paneId: string | null;
  /** A tab id when the agent is a tab (addressed when it has one pane). */
  tabId: string | null;
  paneCount: number;
}

export interface ChatMessage {
  host: string;
  mux: string;
  source: string;
  sessionId: string;
  text: string;
  pasted: string[];
  images: ChatImage[];
  node: AgentNode | null;
}

export type SendOutcome = "sent" | "keys";

export class ChatError extends Error {
  constructor(readonly reason: "imagesNeedText" | "tooOld" | "failed", readonly cause?: ApiError) {
    super(cause?.message ?? reason);
  }
}

function paneAddress(node: AgentNode | null): { pane: string } | { tab: string } | null {
  if (!node) return null;
  if (node.paneId) return { pane: node.paneId };
  if (node.tabId && node.paneCount === 1) return { tab: node.tabId };
  return null;
}

export function foldPasted(pasted: string[], text: string): string {
  return [...pasted, text].filter((s) => s !== "").join("\n\n");
}

function fail(e: ApiError, tooOldOn: number[]): never {
  if (e.kind === "status" && tooOldOn.includes(e.status)) throw new ChatError("tooOld", e);
  throw new ChatError(e.kind === "tooOld" ? "tooOld" : "failed", e);
}

async function pasteImages(m: ChatMessage, addr: { pane: string } | { tab: string } | null): Promise<void> {
  const base = baseFor(m.host);
  for (const img of m.images) {
    const url = addr ? withQuery(`${base}/v1/paste`, { mux: m.mux }) : `${base}/v1/paste`;
    const body = addr
      ? { data: img.data, mimeType: img.mimeType, source: m.source, ...addr }
      : { data: img.data, mimeType: img.mimeType, source: m.source, sessionId: m.sessionId };
    try {
      await call(url, { json: body, timeoutMs: PASTE_MS });
    } catch (e) {
      if (e instanceof ApiError) fail(e, addr ? [400, 404] : []);
      throw e;
    }
  }
}

async function sendPaneAddressed(m: ChatMessage, addr: { pane: string } | { tab: string }): Promise<void> {
  const url = withQuery(`${baseFor(m.host)}/v1/prompt`, { mux: m.mux });
  const body: Record<string, unknown> = { source: m.source, ...addr, text: m.text, textMode: "typed" };
  if (m.pasted.length) body.pastedText = m.pasted;
  const a = await send(url, { json: body, timeoutMs: PROMPT_MS });
  if (a.ok) return;
  if (a.status === 400 || a.status === 404) throw new ChatError("tooOld", new ApiError("tooOld", a.status, errorText(a.body)));
  throw new ChatError("failed", new ApiError("status", a.status, errorText(a.body)));
}

/**
 * Sends one message. Images go first and the send stops at the first that
 * fails; an empty message presses Enter instead.
 */
export async function sendChat(m: ChatMessage): Promise<SendOutcome> {
  const base = baseFor(m.host);
  const addr = paneAddress(m.node);
  if (m.sessionId === "" && addr) {
    if (m.images.length && m.text.trim() === "" && m.pasted.length === 0) throw new ChatError("imagesNeedText");
    await pasteImages(m, addr);
    await sendPaneAddressed(m, addr);
    return "sent";
  }
  await pasteImages(m, null);
  if (m.text.trim() === "" && m.pasted.length === 0) {
    if (m.images.length) return "sent";
    await call(`${base}/v1/keys`, { json: { source: m.source, sessionId: m.sessionId, keys: ["Enter"] }, timeoutMs: KEYS_MS });
    return "keys";
  }
  const url = `${base}/v1/prompt`;
  let a = await send(url, {
    json: { source: m.source, sessionId: m.sessionId, text: m.text, pastedText: m.pasted, textMode: "typed" },
    timeoutMs: PROMPT_MS,
  });
  if (a.status === 400 && errorText(a.body) === INVALID_JSON) {
    a = await send(url, {
      json: { source: m.source, sessionId: m.sessionId, text: foldPasted(m.pasted, m.text) },
      timeoutMs: PROMPT_MS,
    });
  }
  if (a.ok) return "sent";
  const err = errorText(a.body);
  if (a.status === 404) {
    if (err === NO_TERMINAL_STATE && addr) {
      await sendPaneAddressed(m, addr);
      return "sent";
    }
    throw new ChatError("tooOld", new ApiError("tooOld", 404, err));
  }
  throw new ChatError("failed", new ApiError("status", a.status, err));
}

/** The stop action. */
export async function sendStop(host: string, source: string, sessionId: string): Promise<void> {
  await call(`${baseFor(host)}/v1/keys`, { json: { source, sessionId, keys: ["Escape"] }, timeoutMs: KEYS_MS });
}
