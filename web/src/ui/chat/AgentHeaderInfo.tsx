// The header's agent details: model, context left and the session id to copy.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useAgentStatus } from "../../chat/useAgentStatus";
import { IconCopy } from "../icons";
import { useSidebarPrefs } from "../../workspace/sidebarPrefs";

export function AgentHeaderInfo(props: { host: string; mux: string; source?: string; session?: string }) {
  const { t } = useTranslation();
  const agent = useAgentStatus(props.host, props.mux, props.source ?? "", props.session ?? "");
  const [copied, setCopied] = useState(false);
  const { contextUsed } = useSidebarPrefs();
  if (!props.session) return null;
  const left = typeof agent?.contextRemaining === "number" && Number.isFinite(agent.contextRemaining) ? Math.round(Math.min(100, Math.max(0, agent.contextRemaining))) : null;
  const copy = () =>
    void navigator.clipboard
      ?.writeText(props.session!)
      .then(() => {
        setCopied(true);
        setTimeout(() => setCopied(false), 1200);
      })
      .catch(() => undefined);
  return (
    <div className="agent-info" data-testid="agent-info">
      {typeof agent?.modelName === "string" && agent.modelName && <span className="agent-model">{agent.modelName}</span>}
      {left !== null && (
        <span className={`agent-context${left <= 15 ? " low" : ""}`}>{contextUsed ? t("settings.contextUsedValue", { pct: 100 - left }) : t("chatView.contextLeft", { pct: left })}</span>
      )}
      <button type="button" className="btn btn-ghost btn-icon btn-sm" onClick={copy} title={copied ? t("chatView.copied") : t("chatView.copySession")} aria-label={t("chatView.copySession")}>
        <IconCopy size={13} />
      </button>
    </div>
  );
}
