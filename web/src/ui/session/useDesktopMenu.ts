// Keeps the shell's menu bar in step with the page, on every page.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { shellBridge, isDesktop } from "../../platform/bridge";
import { currentChords } from "../../desktop/chords";
import { overridesStore } from "../../desktop/shortcutStore";
import { buildMenuSpec, createMenuSender } from "../../desktop/menuSpec";
import { isMacPlatform } from "../../desktop/tabKeys";
import { createStore, useStore } from "../../storage/store";

const sender = createMenuSender(shellBridge);

/** The host tab titles as JSON text while a tab strip is shown, else null (no tabs section). */
const shownTabTitles = createStore<string | null>(null);

/** A page with the host tab strip lists its tabs in the menu while it is shown. */
export function useMenuTabs(tabTitles: string[]): void {
  const key = JSON.stringify(tabTitles);
  useEffect(() => {
    shownTabTitles.set(key);
  }, [key]);
  useEffect(() => () => shownTabTitles.set(null), []);
}

/** Mounted once for the whole app, so the connect page sends the menu too. */
export function useDesktopMenu(): void {
  const { t, i18n } = useTranslation();
  const overrides = useStore(overridesStore);
  const titlesKey = useStore(shownTabTitles);

  useEffect(() => {
    if (!isDesktop()) return;
    const titles = titlesKey === null ? null : (JSON.parse(titlesKey) as string[]);
    sender.send(buildMenuSpec({ t: (k) => t(k), chords: currentChords(overrides), tabTitles: titles, shifted: !isMacPlatform() }));
  }, [t, i18n.language, titlesKey, overrides]);
}
