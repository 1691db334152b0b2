// Chat: the agent's transcript with local echoes of sent messages, and the composer.
import { useEffect, useMemo, useRef, useState } from "react";
import type { AgentNode } from "../../api/chat";
import { EchoBook, type LocalEcho } from "../../api/echo";
import { pendingOf, workingLine } from "../../chat/pending";
import { conversationKey } from "../../chat/quoteFeed";
import { transcriptQuote } from "../../chat/quotes";
import { chatItems } from "../../chat/transcriptItems";
import { useAgentStatus } from "../../chat/useAgentStatus";
import { useTranscript } from "../../chat/useTranscript";
import { Composer } from "../chat/Composer";
import { TranscriptList } from "../chat/TranscriptList";
import "../../styles/chat.css";

export function ChatPane(props: { host: string; mux: string; source: string; sessionId: string; node: AgentNode | null; title: string; onTerminal?: () => void }) {
  const book = useRef(new EchoBook());
  const [echoes, setEchoes] = useState<readonly LocalEcho[]>([]);
  const [selection, setSelection] = useState("");
  const stream = useTranscript(props.host, props.mux, props.source, props.sessionId);
  const agent = useAgentStatus(props.host, props.mux, props.source, props.sessionId);
  const pending = useMemo(() => pendingOf(agent), [agent]);

  // entries up to this key were cleared by the agent starting over
  const [clearedAfter, setClearedAfter] = useState<string | null>(null);
  const entries = stream?.entries;
  const subagents = stream?.subagents;
  const allItems = useMemo(() => (entries ? chatItems(entries, subagents) : []), [entries, subagents]);
  const items = useMemo(() => {
    const at = clearedAfter === null ? -1 : allItems.findIndex((i) => i.key === clearedAfter);
    return at < 0 ? allItems : allItems.slice(at + 1);
  }, [allItems, clearedAfter]);

  // Transcript user messages retire the local echoes they match.
  const lastUser = useRef(-1);
  useEffect(() => {
    let changed = false;
    allItems.forEach((it, i) => {
      if (it.kind === "user" && i > lastUser.current) {
        book.current.arrived(it.text, it.at ?? Date.now());
        lastUser.current = i;
        changed = true;
      }
    });
    if (changed) setEchoes([...book.current.list()]);
  }, [allItems]);

  const onSent = (shown: string, opts: { clear: boolean }) => {
    // a message that makes the agent start over clears the view, its own echo too
    if (opts.clear) {
      setClearedAfter(allItems.at(-1)?.key ?? null);
      book.current = new EchoBook();
    } else if (shown) book.current.sent(shown, Date.now());
    setEchoes([...book.current.list()]);
  };

  const who = { host: props.host, source: props.source, session: props.sessionId };
  return (
    <div className="chat" data-testid="chat" data-status={stream?.status ?? "connecting"}>
      <TranscriptList
        stream={stream}
        items={items}
        echoes={echoes}
        working={workingLine(agent)}
        pending={pending}
        who={who}
        title={props.title}
        onSelection={(text) => setSelection(text ? transcriptQuote(text) : "")}
      />
      <Composer
        key={conversationKey(props.host, props.mux, props.source, props.sessionId)}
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
