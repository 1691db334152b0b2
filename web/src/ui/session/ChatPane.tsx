// Chat: the agent's transcript with local echoes of sent messages, and the composer.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { AgentNode } from "../../api/chat";
import { EchoBook, type LocalEcho } from "../../api/echo";
import { pendingOf, workingLine } from "../../chat/pending";
import { conversationKey } from "../../chat/quoteFeed";
import { transcriptQuote } from "../../chat/quotes";
import { chatItemsOf } from "../../chat/transcriptItems";
import { useAgentStatus } from "../../chat/useAgentStatus";
import { useTranscript } from "../../chat/useTranscript";
import { Composer } from "../chat/Composer";
import { SubagentThread } from "../chat/SubagentThread";
import { TranscriptList } from "../chat/TranscriptList";
import "../../styles/chat.css";

export function ChatPane(props: { host: string; mux: string; source: string; sessionId: string; node: AgentNode | null; title: string; onTerminal?: () => void }) {
  const book = useRef(new EchoBook());
  const [echoes, setEchoes] = useState<readonly LocalEcho[]>([]);
  const [selection, setSelection] = useState("");
  // the subagent whose own thread is open, for the conversation it was opened in
  const [thread, setThread] = useState<{ of: string; agentId: string; label: string } | null>(null);
  const conversation = conversationKey(props.host, props.mux, props.source, props.sessionId);
  const stream = useTranscript(props.host, props.mux, props.source, props.sessionId);
  const agent = useAgentStatus(props.host, props.mux, props.source, props.sessionId);
  const pending = useMemo(() => pendingOf(agent), [agent]);

  // entries up to this key were cleared by the agent starting over
  const [clearedAfter, setClearedAfter] = useState<string | null>(null);
  const entries = stream?.entries;
  const subagents = stream?.subagents;
  const allItems = useMemo(() => (entries ? chatItemsOf(entries, subagents) : []), [entries, subagents]);
  const items = useMemo(() => {
    const at = clearedAfter === null ? -1 : allItems.findIndex((i) => i.key === clearedAfter);
    return at < 0 ? allItems : allItems.slice(at + 1);
  }, [allItems, clearedAfter]);

  // Transcript user messages retire the local echoes they match; each entry
  // is handed over once, found from the newest back to the last one handed over
  // (older pages arriving above are history, not replies to a send).
  const lastUser = useRef<string | null>(null);
  useEffect(() => {
    const fresh: typeof allItems = [];
    for (let i = allItems.length - 1; i >= 0; i--) {
      const it = allItems[i]!;
      if (it.key === lastUser.current) break;
      if (it.kind === "user") fresh.push(it);
    }
    if (fresh.length === 0) return;
    for (let i = fresh.length - 1; i >= 0; i--) {
      const it = fresh[i]!;
      if (it.kind === "user") book.current.arrived(it.text, it.at ?? Date.now());
    }
    lastUser.current = fresh[0]!.key;
    setEchoes([...book.current.list()]);
  }, [allItems]);

  const onSent = (shown: string, opts: { clear: boolean }) => {
    // a message that makes the agent start over clears the view, its own echo too
    if (opts.clear) {
      setClearedAfter(allItems.at(-1)?.key ?? null);
      book.current = new EchoBook();
    } else if (shown) book.current.sent(shown, Date.now());
    setEchoes([...book.current.list()]);
  };

  const openThread = useCallback((agentId: string, label: string) => setThread({ of: conversation, agentId, label }), [conversation]);
  const who = useMemo(() => ({ host: props.host, source: props.source, session: props.sessionId, openSubagent: openThread }), [props.host, props.source, props.sessionId, openThread]);
  const shownThread = thread?.of === conversation ? thread : null;
  const threadItem = shownThread ? allItems.find((i) => i.kind === "subagent" && i.agentId === shownThread.agentId) : undefined;
  const onSelection = (text: string) => setSelection(text ? transcriptQuote(text) : "");
  return (
    <div className="chat" data-testid="chat" data-status={stream?.status ?? "connecting"}>
      {shownThread ? (
        <SubagentThread
          host={props.host}
          mux={props.mux}
          source={props.source}
          session={props.sessionId}
          agentId={shownThread.agentId}
          label={shownThread.label}
          status={threadItem?.kind === "subagent" ? threadItem.status : "running"}
          onBack={() => setThread(null)}
          onSelection={onSelection}
        />
      ) : (
        <TranscriptList stream={stream} items={items} echoes={echoes} working={workingLine(agent)} pending={pending} who={who} title={props.title} onSelection={onSelection} />
      )}
      <Composer
        key={conversation}
        host={props.host}
        mux={props.mux}
        source={props.source}
        sessionId={props.sessionId}
        node={props.node}
        agent={agent}
        selection={selection}
        onSelectionQuoted={() => setSelection("")}
        onSent={onSent}
        onTerminal={props.onTerminal}
      />
    </div>
  );
}
