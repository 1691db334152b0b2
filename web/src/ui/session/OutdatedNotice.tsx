import { useState } from "react";
import { useTranslation } from "react-i18next";
import { RECOMMENDED_DAEMON, versionLabel } from "../../api/version";

import { CopyButton, Dialog } from "../common";
import { setNagDismissed } from "../../hosts/nagPrefs";
import { isDesktop } from "../../platform/bridge";

export const UPDATE_COMMAND = "zorvi-hook update";

export function OutdatedNotice(props: { host: string; name: string; version: string; onClose: () => void }) {
  const { t } = useTranslation();
  const [never, setNever] = useState(false);
  const close = () => {
    if (never) setNagDismissed(props.host, { version: props.version, min: RECOMMENDED_DAEMON });
    props.onClose();
  };
  return (
    <Dialog
      title={t("nag.title")}
      onClose={close}
      footer={
        <>
          <label className="check">
            <input type="checkbox" checked={never} onChange={(e) => setNever(e.target.checked)} /> {t("nag.dontAsk")}
          </label>
          <button type="button" className="btn btn-primary" onClick={close}>
            {t("common.close")}
          </button>
        </>
      }
    >
      <p>{t("nag.body", { name: props.name, version: versionLabel(props.version), min: versionLabel(RECOMMENDED_DAEMON) })}</p>
      <div className="code-line">
        <code>{UPDATE_COMMAND}</code>
        <CopyButton text={UPDATE_COMMAND} label={t("common.copy")} copiedLabel={t("common.copied")} />
      </div>
      <p className="muted">{props.host === "" && isDesktop() ? t("nag.relaunch") : t("nag.restart")}</p>
    </Dialog>
  );
}
