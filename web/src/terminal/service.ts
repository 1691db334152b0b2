// The page's one attachment table, wired to the browser: sockets, the
// emulator (loaded on demand), uploads, the herdr sidebar, host tabs and
// page visibility.
import { uploadFile } from "../api/upload";
import { isDesktop } from "../platform/bridge";
import { hostsState } from "../hosts/hosts";

import type { Attachment, TermLike } from "./attachment";
import { Attachments } from "./attachments";
import { terminalMayTakeFocus } from "./focusRule";
import { sidebarWanted, syncSidebar } from "./sidebar";
import { browserSocket } from "./socket";
import type { XtermView } from "./xtermView";
import { getTerminalPrefs, type TerminalPrefs } from "./prefs";

function openLink(url: string): void {
  window.open(url, "_blank", "noopener,noreferrer");
}

async function createTerm(): Promise<TermLike> {
  const [{ createXterm }] = await Promise.all([import("./xtermView"), document.fonts?.ready]);
  const view = createXterm(getTerminalPrefs(), { desktop: isDesktop(), openLink });
  await Promise.all(["400", "700"].map((w) => document.fonts?.load(`${w} 13px "JetBrains Mono"`).catch(() => undefined)));
  return view;
}

export const terminals = new Attachments({
  socket: browserSocket,
  createTerm,
  tabExists: (id) => hostsState.get().tabs.tabs.some((t) => t.id === id),
  upload: (host, f) => {
    const file = f as File;
    return uploadFile(host, { name: file.name, size: file.size, bytes: async () => new Uint8Array(await file.arrayBuffer()) });
  },
  mayFocus: () => terminalMayTakeFocus(),
  afterOpen: (a) => void syncSidebar(sidebarSubject(a), sidebarWanted(getTerminalPrefs())),
  log: (msg, err) => console.error(msg, err),
});

function sidebarSubject(a: Attachment) {
  return {
    target: a.target,
    get sidebarHidden() {
      return a.sidebarHidden;
    },
    set sidebarHidden(v: boolean) {
      a.sidebarHidden = v;
    },
    get disposed() {
      return a.disposed;
    },
    note: (text: string) => a.note(text),
  };
}

export function viewOf(a: Attachment): XtermView {
  return a.term as XtermView;
}

/** A preference changed: every terminal takes it, and herdr sidebars follow. */
export function applyTerminalPrefs(p: TerminalPrefs = getTerminalPrefs()): void {
  for (const a of terminals.live) {
    viewOf(a).setPrefs(p);
    // the new font's cells are measured once it has loaded
    void (document.fonts?.ready ?? Promise.resolve()).then(() => a.sendResize());
    void syncSidebar(sidebarSubject(a), sidebarWanted(p));
  }
}

let installed = false;

/** Page hide disposes every terminal; a closed host tab disposes its own. */
export function installTerminalLifecycle(): void {
  if (installed || typeof document === "undefined") return;
  installed = true;
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") terminals.disposeAll();
  });
  // parked terminals follow the theme too, so they come back in its colours
  new MutationObserver(() => {
    for (const a of terminals.live) {
      const c = viewOf(a).applyTheme();
      a.themeChanged(c.mode, { fg: c.fg, bg: c.bg });
    }
  }).observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "style"] });
  hostsState.subscribe(() => {
    const ids = new Set(hostsState.get().tabs.tabs.map((t) => t.id));
    for (const a of [...terminals.live]) if (!ids.has(a.target.tabId)) terminals.dispose(a);
  });
}

// The browser tests read the live terminals; only their build (`vite build
// --mode e2e`) has this, the product's build drops it as dead code.
if (import.meta.env.MODE === "e2e" && typeof window !== "undefined")
  (window as unknown as { __zorviTerminals?: Attachments }).__zorviTerminals = terminals;
