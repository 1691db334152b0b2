// Fetching the desktop release feed once and restarting into a staged update.
import { desktopGlobal, invokeCommand, NOT_IN_DESKTOP, commandBridge } from "../platform/bridge";
import { desktopUpdate, parseManifest, type UpdateState } from "./desktopUpdate";

export const DESKTOP_FEED_PATH = "/desktop/update/manifest";
const FEED_TIMEOUT_MS = 10_000;

let pending: Promise<UpdateState | null> | null = null;

async function fetchFeed(fetcher: typeof fetch): Promise<UpdateState | null> {
  const g = desktopGlobal();
  if (!g) return null;
  const current = typeof g.version === "string" ? g.version : "dev";
  try {
    const r = await fetcher(DESKTOP_FEED_PATH, { cache: "no-store", signal: AbortSignal.timeout(FEED_TIMEOUT_MS) });
    if (!r.ok) return desktopUpdate(current, null, g);
    return desktopUpdate(current, parseManifest(await r.json()), g);
  } catch {
    return desktopUpdate(current, null, g);
  }
}

/** The desktop update state, fetched once per page; null outside the shell. */
export function desktopUpdateState(fetcher: typeof fetch = fetch): Promise<UpdateState | null> {
  pending ??= fetchFeed(fetcher);
  return pending;
}

export function forgetDesktopUpdateState(): void {
  pending = null;
}

/** Asks the shell to restart into the staged update; resolves with the error text on failure. */
export async function restartToUpdate(): Promise<string | null> {
  if (!commandBridge()) return NOT_IN_DESKTOP;
  try {
    await invokeCommand("restart_to_update");
    return null;
  } catch (e) {
    if (typeof e === "string") return e;
    return e instanceof Error ? e.message : String(e);
  }
}
