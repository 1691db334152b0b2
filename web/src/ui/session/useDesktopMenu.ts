// Keeps the shell's menu bar in step with the page and hands its choices back.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { shellBridge, hasDesktopGlobal } from "../../desktop/bridge";
import { currentChords, parseOverrides, type Action } from "../../desktop/chords";
import { buildMenuSpec, createMenuSender } from "../../desktop/menuSpec";
import { onMenuChoice, type MenuChoice } from "../../desktop/menuActions";
import { KEYS, readText } from "../../lib/storage";

const sender = createMenuSender(shellBridge);

/** `tabTitles` is null when the host tab strip is not shown. */
export function useDesktopMenu(tabTitles: string[] | null, actions: Partial<Record<Action, () => void>>): void {
  const { t, i18n } = useTranslation();
  const latest = useRef(actions);
  latest.current = actions;
  const titlesKey = tabTitles === null ? null : JSON.stringify(tabTitles);

  useEffect(() => {
    if (!hasDesktopGlobal()) return;
    const titles = titlesKey === null ? null : (JSON.parse(titlesKey) as string[]);
    sender.send(buildMenuSpec({ t: (k) => t(k), chords: currentChords(parseOverrides(readText(KEYS.shortcuts))), tabTitles: titles }));
  }, [t, i18n.language, titlesKey]);

  useEffect(() => {
    if (!hasDesktopGlobal()) return;
    return onMenuChoice((c: MenuChoice) => {
      if (c.kind === "action") latest.current[c.action]?.();
    });
  }, []);
}
