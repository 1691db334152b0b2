// A subagent's own thread, read from its transcript in place of the session's.
import { useMemo, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { chatItems } from "../../chat/transcriptItems";
import type { SubagentStatus } from "../../chat/transcripts";
import { useTranscript } from "../../chat/useTranscript";
import { IconChevron } from "../icons";
import { TranscriptList } from "./TranscriptList";

const NO_ECHOES: never[] = [];
const NO_PENDING: never[] = [];

export function SubagentThread(props: {
  host: string;
  mux: string;
  source: string;
  session: string;
  agentId: string;
  label: string;
  status: SubagentStatus;
  onBack: () => void;
  onSelection: (text: string) => void;
}) {
  const { t } = useTranslation();
  const stream = useTranscript(props.host, props.mux, props.source, props.session, props.agentId);
  const entries = stream?.entries;
  const items = useMemo(() => (entries ? chatItems(entries) : []), [entries]);
  const who = useMemo(
    () => ({ host: props.host, source: props.source, session: props.session, agent: props.agentId }),
    [props.host, props.source, props.session, props.agentId],
  );
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || e.defaultPrevented) return;
    e.preventDefault();
    props.onBack();
  };
  return (
    <section className="chat-thread" aria-label={t("chatView.subagentThread", { name: props.label })} data-testid="subagent-thread" onKeyDown={onKey}>
      <div className="chat-thread-head">
        <button type="button" className="btn btn-ghost btn-sm chat-thread-back" onClick={props.onBack} data-testid="thread-back" autoFocus>
          <IconChevron size={12} className="chat-thread-back-icon" /> {t("chatView.subagentBack")}
        </button>
        <span className="chat-thread-title">{props.label}</span>
        <span className="chat-subagent-status" data-status={props.status}>
          {t(`chatView.subagentStatus.${props.status}`)}
        </span>
      </div>
      <TranscriptList stream={stream} items={items} echoes={NO_ECHOES} working={null} pending={NO_PENDING} who={who} title={props.label} onSelection={props.onSelection} />
    </section>
  );
}
