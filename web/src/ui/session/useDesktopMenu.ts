// Keeps the shell's menu bar in step with the page.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { shellBridge, isDesktop } from "../../platform/bridge";
import { currentChords } from "../../desktop/chords";
import { overridesStore } from "../../desktop/shortcutStore";
import { buildMenuSpec, createMenuSender } from "../../desktop/menuSpec";
import { isMacPlatform } from "../../desktop/tabKeys";
import { useStore } from "../../storage/store";

const sender = createMenuSender(shellBridge);

/** `tabTitles` is null when the host tab strip is not shown. */
export function useDesktopMenu(tabTitles: string[] | null): void {
  const { t, i18n } = useTranslation();
  const overrides = useStore(overridesStore);
  const titlesKey = tabTitles === null ? null : JSON.stringify(tabTitles);

  useEffect(() => {
    if (!isDesktop()) return;
    const titles = titlesKey === null ? null : (JSON.parse(titlesKey) as string[]);
    sender.send(buildMenuSpec({ t: (k) => t(k), chords: currentChords(overrides), tabTitles: titles, shifted: !isMacPlatform() }));
  }, [t, i18n.language, titlesKey, overrides]);
}
