// The shell's menu bar as the page describes it, and the sender that only
// talks to the shell when the description really changed.
import { acceleratorOf, workingChord, type Action, type Chords } from "./chords";
import type { Invoke } from "../platform/bridge";

export interface MenuEntry {
  id: string;
  label: string;
  accelerator?: string;
}
export interface MenuSection {
  id: string;
  title: string;
  items: (MenuEntry | null)[];
}
export const LABEL_KEYS = [
  "about",
  "services",
  "hide",
  "hideOthers",
  "showAll",
  "quit",
  "edit",
  "undo",
  "redo",
  "cut",
  "copy",
  "paste",
  "selectAll",
  "window",
  "minimize",
  "zoom",
  "fullScreen",
] as const;
export type LabelKey = (typeof LABEL_KEYS)[number];
export interface MenuSpec {
  labels: Record<LabelKey, string>;
  settings: MenuEntry;
  sections: MenuSection[];
}

export interface MenuInput {
  /** Translates "menu.labels.x", "menu.sections.x" and "menu.items.x". */
  t: (key: string) => string;
  chords: Chords;
  /** null when the host tab strip is not shown. */
  tabTitles: string[] | null;
  /** Shows the Control+Shift form of letter chords, the form a focused terminal leaves to the page. */
  shifted?: boolean;
}

const MAX_TAB_TITLE = 60;
const MAX_TABS = 9;

export function menuTabTitle(title: string): string {
  const chars = Array.from(title);
  return chars.length > MAX_TAB_TITLE ? chars.slice(0, MAX_TAB_TITLE - 1).join("") + "…" : title;
}

export function buildMenuSpec({ t, chords, tabTitles, shifted = false }: MenuInput): MenuSpec {
  const action = (id: Action): MenuEntry => {
    const accelerator = acceleratorOf(workingChord(chords[id], !shifted));
    return accelerator ? { id, label: t(`menu.items.${id}`), accelerator } : { id, label: t(`menu.items.${id}`) };
  };
  const fixed = (id: string, accelerator: string): MenuEntry => ({ id, label: t(`menu.items.${id}`), accelerator });
  const section = (id: string, items: (MenuEntry | null)[]): MenuSection => ({ id, title: t(`menu.sections.${id}`), items });

  const view = section("view", [
    action("toggleSidebar"),
    action("toggleSidebarMode"),
    action("collapseTree"),
    action("expandTree"),
    null,
    action("toggleRail"),
    action("railWeb"),
    action("railFiles"),
    action("railDiff"),
    action("railTerm"),
    null,
    action("toggleView"),
    action("togglePreview"),
    action("maximize"),
    null,
    fixed("fontBigger", "CmdOrCtrl+="),
    fixed("fontSmaller", "CmdOrCtrl+-"),
    fixed("fontReset", "CmdOrCtrl+0"),
  ]);
  const goItems: (MenuEntry | null)[] = [action("jump"), action("focusInput")];
  if (tabTitles) goItems.push(null, fixed("back", "CmdOrCtrl+["), fixed("forward", "CmdOrCtrl+]"));
  const sections = [view, section("go", goItems)];
  if (tabTitles) {
    const tabKey = (k: string) => (shifted ? `CmdOrCtrl+Shift+${k}` : `CmdOrCtrl+${k}`);
    const items: (MenuEntry | null)[] = [fixed("newTab", tabKey("t")), fixed("closeTab", tabKey("w"))];
    if (tabTitles.length > 0) {
      items.push(null);
      tabTitles.slice(0, MAX_TABS).forEach((title, i) => {
        items.push({ id: `tab${i + 1}`, label: menuTabTitle(title), accelerator: `CmdOrCtrl+${i + 1}` });
      });
    }
    sections.push(section("tabs", items));
  }
  const labels = Object.fromEntries(LABEL_KEYS.map((k) => [k, t(`menu.labels.${k}`)])) as Record<LabelKey, string>;
  return { labels, settings: action("settings"), sections };
}

/** Sends a description when its JSON differs from the last one the shell accepted. */
export function createMenuSender(bridge: () => Invoke | null) {
  let sent: string | null = null;
  return {
    send(spec: MenuSpec): void {
      const json = JSON.stringify(spec);
      if (json === sent) return;
      const invoke = bridge();
      if (!invoke) return;
      sent = json;
      const fail = () => {
        if (sent === json) sent = null;
      };
      try {
        invoke("set_app_menu", { spec }).catch(fail);
      } catch {
        fail();
      }
    },
  };
}
