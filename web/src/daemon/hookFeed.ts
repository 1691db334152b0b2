// The host daemon's release feed and the active daemon's version, checked
// together: on first use, every 6 h, on focus an hour after the last check,
// when the active host changes and when the daemon sheet opens.
import { send } from "../api/client";
import { checkVersion } from "../api/version";
import { isDesktop } from "../platform/bridge";
import { isOlder, parseManifest, type Manifest } from "../desktop/desktopUpdate";
import { createStore, type Store } from "../storage/store";
import { isRecord, KEYS, readJSON, writeJSON } from "../storage/storage";

export const PERIOD_MS = 6 * 60 * 60 * 1000;
export const FOCUS_AFTER_MS = 60 * 60 * 1000;
export const FEED_TIMEOUT_MS = 10_000;
export const SHELL_FEED_PATH = "/desktop/hook/update/manifest";
export const BROWSER_FEED_PATH = "/gateway/v1/update/manifest";

export interface HookFeedState {
  manifest: Manifest | null;
  fetchedAt: number | null;
  /** The last fetch failed and no manifest was ever known. */
  failed: boolean;
  checking: boolean;
  host: string;
  /** The active daemon's version; null until known for this host. */
  version: string | null;
  updateAvailable: boolean;
}

export interface HookFeedDeps {
  /** Resolves with a good manifest, rejects on any failure. */
  fetchManifest(): Promise<Manifest>;
  daemonVersion(host: string): Promise<string | null>;
  now(): number;
}

export function storedManifest(): { manifest: Manifest; fetchedAt: number } | null {
  const v = readJSON(KEYS.updateManifest);
  if (!isRecord(v) || typeof v.fetchedAt !== "number") return null;
  const manifest = parseManifest(v.manifest);
  return manifest ? { manifest, fetchedAt: v.fetchedAt } : null;
}

const available = (version: string | null, m: Manifest | null) => version !== null && m !== null && isOlder(version, m.latest);

export class HookFeed {
  readonly store: Store<HookFeedState>;
  private started = false;
  private running: Promise<void> | null = null;
  private lastCheck = Number.NEGATIVE_INFINITY;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly deps: HookFeedDeps,
    host = "",
  ) {
    const kept = storedManifest();
    this.store = createStore<HookFeedState>({
      manifest: kept?.manifest ?? null,
      fetchedAt: kept?.fetchedAt ?? null,
      failed: false,
      checking: false,
      host,
      version: null,
      updateAvailable: false,
    });
  }

  get(): HookFeedState {
    return this.store.get();
  }

  /** A view needs the feed: the first call starts the schedule. */
  use(): void {
    if (this.started) return;
    this.started = true;
    void this.check();
  }

  /** The window gained focus. */
  focus(): void {
    if (this.started && !this.running && this.deps.now() - this.lastCheck >= FOCUS_AFTER_MS) void this.check();
  }

  /** The active host changed: its old version no longer applies. */
  setHost(host: string): void {
    const s = this.store.get();
    if (s.host === host) return;
    this.store.set({ ...s, host, version: null, updateAvailable: false });
    if (this.started) void this.check();
  }

  /** The daemon sheet opened: always worth a fresh look. */
  sheetOpened(): void {
    this.started = true;
    void this.check();
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.started = false;
  }

  /** Runs a check, or joins the one already running. */
  check(): Promise<void> {
    this.running ??= this.run().finally(() => {
      this.running = null;
    });
    return this.running;
  }

  private async run(): Promise<void> {
    for (;;) {
      const host = this.store.get().host;
      this.store.set({ ...this.store.get(), checking: true });
      const [manifest, version] = await Promise.all([
        this.deps.fetchManifest().then(
          (m) => m,
          () => null,
        ),
        this.deps.daemonVersion(host).catch(() => null),
      ]);
      this.lastCheck = this.deps.now();
      const s = this.store.get();
      const next = { ...s, checking: false };
      if (manifest) {
        next.manifest = manifest;
        next.fetchedAt = this.lastCheck;
        next.failed = false;
        writeJSON(KEYS.updateManifest, { fetchedAt: this.lastCheck, manifest });
      } else next.failed = s.manifest === null;
      // the answer belongs to a host that is no longer active: ask again
      if (s.host !== host) {
        this.store.set({ ...next, updateAvailable: available(next.version, next.manifest) });
        continue;
      }
      next.version = version;
      next.updateAvailable = available(version, next.manifest);
      this.store.set(next);
      this.schedule();
      return;
    }
  }

  private schedule(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.started) void this.check();
    }, PERIOD_MS);
  }
}

async function fetchHookManifest(): Promise<Manifest> {
  const a = await send(isDesktop() ? SHELL_FEED_PATH : BROWSER_FEED_PATH, { timeoutMs: FEED_TIMEOUT_MS });
  const m = a.ok ? parseManifest(a.body) : null;
  if (!m) throw new Error(`release feed: HTTP ${a.status}`);
  return m;
}

export const hookFeed = new HookFeed({
  fetchManifest: fetchHookManifest,
  daemonVersion: (host) => checkVersion(host).then((r) => r.version ?? null),
  now: () => Date.now(),
});

if (typeof window !== "undefined") window.addEventListener("focus", () => hookFeed.focus());
