// After the desktop updated itself: the notes of the releases the user has
// not seen yet, once, until dismissed.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { desktopGlobal } from "../platform/bridge";
import { notesAfterUpdate, type Release } from "../desktop/desktopUpdate";
import { desktopUpdateState } from "../desktop/desktopUpdateCheck";
import { KEYS, readText, writeText } from "../storage/storage";
import { Dialog } from "./common";
import { ReleaseList } from "./settings/WhatsNewSection";

export function DesktopUpdated() {
  const { t } = useTranslation();
  const [shown, setShown] = useState<{ version: string; releases: Release[] } | null>(null);
  useEffect(() => {
    const g = desktopGlobal();
    if (!g) return;
    const current = typeof g.version === "string" ? g.version : "dev";
    let live = true;
    void desktopUpdateState().then((s) => {
      if (!live) return;
      const d = notesAfterUpdate(readText(KEYS.seenVersion), current, s?.releases ?? []);
      if (d.store !== null) writeText(KEYS.seenVersion, d.store);
      if (d.show) setShown({ version: current, releases: d.show });
    });
    return () => {
      live = false;
    };
  }, []);
  if (!shown) return null;
  const dismiss = () => {
    writeText(KEYS.seenVersion, shown.version);
    setShown(null);
  };
  return (
    <Dialog
      title={t("desktop.updatedTo", { version: shown.version })}
      onClose={dismiss}
      wide
      footer={
        <button type="button" className="btn btn-primary" onClick={dismiss}>
          {t("desktop.gotIt")}
        </button>
      }
    >
      <div className="updated-notes" data-testid="desktop-updated">
        <ReleaseList releases={shown.releases} />
      </div>
    </Dialog>
  );
}
