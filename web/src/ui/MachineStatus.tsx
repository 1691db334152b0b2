// What a machine's version check found, as a small badge.
import { useTranslation } from "react-i18next";
import { versionLabel } from "../api/version";
import type { EntryStatus } from "../hosts/connect";
import { Spinner } from "./common";

export function MachineStatus({ status }: { status: EntryStatus | undefined }) {
  const { t } = useTranslation();
  if (!status || status.state === "checking")
    return (
      <span className="badge badge-muted" data-state="checking">
        <Spinner size={10} /> {t("connect.checking")}
      </span>
    );
  if (status.state === "ok")
    return (
      <span className="badge badge-ok" data-state="ok">
        {versionLabel(status.version ?? "")}
      </span>
    );
  if (status.state === "outdated")
    return (
      <span className="badge badge-warn" data-state="outdated">
        {t("connect.needsUpdate")}
        {status.version ? ` · ${versionLabel(status.version)}` : ""}
      </span>
    );
  return (
    <span className="badge badge-err" data-state="unreachable">
      {t("connect.unreachable")}
    </span>
  );
}
