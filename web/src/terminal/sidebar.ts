// herdr's collapsed sidebar: requests to change it run one at a time, in
// page order, each bounded by 20 s.
import { errorText, send, withQuery } from "../api/client";

export const SIDEBAR_TIMEOUT_MS = 20_000;

let chain: Promise<unknown> = Promise.resolve();

export function sidebarRequestUrl(p: { hide: boolean; host: string; muxSession?: string }): string {
  return withQuery("/gateway/v1/pty", {
    mux: "herdr",
    hideSidebar: p.hide ? "true" : "false",
    host: p.host,
    muxSession: p.muxSession,
  });
}

/** Resolves with "" on success, else with the text to show. */
export function requestSidebar(p: { hide: boolean; host: string; muxSession?: string }): Promise<string> {
  const run = async (): Promise<string> => {
    try {
      const a = await send(sidebarRequestUrl(p), { method: "POST", timeoutMs: SIDEBAR_TIMEOUT_MS });
      if (a.status >= 200 && a.status < 300) return "";
      return errorText(a.body) || `Herdr sidebar update failed (${a.status})`;
    } catch (e) {
      return e instanceof Error ? e.message : String(e);
    }
  };
  const p2 = chain.then(run, run);
  chain = p2;
  return p2;
}

export interface SidebarPrefs {
  hideHerdrSidebar: boolean;
  herdrPaneStreams: boolean;
}

export const sidebarWanted = (p: SidebarPrefs) => p.hideHerdrSidebar && !p.herdrPaneStreams;

export interface SidebarSubject {
  target: { mux: string; streamPane?: string; host: string; muxSession?: string };
  sidebarHidden: boolean;
  disposed: boolean;
  note(text: string): void;
}

/** Brings a whole-session herdr terminal's sidebar to the wanted state. */
export async function syncSidebar(a: SidebarSubject, want: boolean, log: (msg: string) => void = console.warn): Promise<void> {
  if (a.target.mux !== "herdr" || a.target.streamPane || a.sidebarHidden === want) return;
  const err = await requestSidebar({ hide: want, host: a.target.host, muxSession: a.target.muxSession });
  if (err === "") {
    a.sidebarHidden = want;
    return;
  }
  log(`herdr sidebar: ${err}`);
  if (!a.disposed) a.note(err);
}
