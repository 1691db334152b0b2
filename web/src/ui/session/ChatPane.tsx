// Chat: the agent's transcript, local echoes of sent messages and the composer.
import { useEffect, useMemo, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ChatError, sendChat, sendStop, type AgentNode } from "../../api/chat";
import { EchoBook, type LocalEcho } from "../../api/echo";
import { SentRecall } from "../../chat/recall";
import { DraftWriter, pushSent, readDraft, readSent, readStoredQuotes, touchConversation } from "../../chat/conversations";
import { conversationKey, onQuotesChanged, publishQuotes } from "../../chat/quoteFeed";
import { composeMessage, newQuoteId, transcriptQuote, type Quote } from "../../chat/quotes";
import { chatItems } from "../../chat/transcriptItems";
import { useTranscript } from "../../chat/useTranscript";
import { isPastedBlock, MAX_PASTED_BLOCKS } from "../../lib/session";
import { pendingOf, workingLine } from "../../chat/pending";
import { useAgentStatus } from "../../chat/useAgentStatus";
import { pageReadAloud, useReadAloud } from "../../chat/useReadAloud";
import { PendingCards } from "../chat/PendingCards";
import { TranscriptItem } from "../chat/TranscriptItems";
import { Spinner } from "../common";
import { IconClip, IconSend, IconX } from "../icons";
import { filesOfPaste, shellMayHaveFiles } from "../../desktop/pasteFiles";
import { useComposerFiles } from "./useComposerFiles";
import "../../styles/chat.css";

export function ChatPane(props: { host: string; mux: string; source: string; sessionId: string; node: AgentNode | null; title: string }) {
  const { t } = useTranslation();
  const convo = conversationKey(props.host, props.mux, props.source, props.sessionId);
  const book = useRef(new EchoBook());
  const draft = useMemo(() => new DraftWriter(convo), [convo]);
  const [echoes, setEchoes] = useState<readonly LocalEcho[]>([]);
  const [text, setText] = useState(() => readDraft(convo));
  const [quotes, setQuotes] = useState<Quote[]>(() => readStoredQuotes(convo));
  const [selection, setSelection] = useState("");
  const [pasted, setPasted] = useState<string[]>([]);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState("");
  const files = useComposerFiles(props.host, (more) => setText((now) => (now === "" || now.endsWith(" ") ? now : now + " ") + more), setError);
  const stream = useTranscript(props.host, props.mux, props.source, props.sessionId);
  const logRef = useRef<HTMLDivElement>(null);
  const agent = useAgentStatus(props.host, props.mux, props.source, props.sessionId);
  const pending = useMemo(() => pendingOf(agent), [agent]);
  const working = workingLine(agent);
  const speaking = useReadAloud();

  const items = useMemo(() => (stream ? chatItems(stream.entries, stream.subagents) : []), [stream, stream?.entries, stream?.subagents]);
  const status = stream?.status ?? "connecting";

  useEffect(() => {
    if (props.sessionId) touchConversation(convo);
    return () => draft.flush();
  }, [convo, draft, props.sessionId]);

  // code comments from the Diff tab arrive while this composer is open

  // Transcript user messages retire the local echoes they match.
  const lastUser = useRef(-1);
  useEffect(() => {
    let changed = false;
    items.forEach((it, i) => {
      if (it.kind === "user" && i > lastUser.current) {
        book.current.arrived(it.text, it.at ?? Date.now());
        lastUser.current = i;
        changed = true;
      }
    });
    if (changed) setEchoes([...book.current.list()]);
  }, [items]);

  // Follow new messages while the user is at the bottom (as on first load).
  const following = useRef(true);
  useEffect(() => {
    const el = logRef.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  }, [items.length, echoes.length, pending.length, working]);

  // preview and code comments arrive from other views
  useEffect(() => onQuotesChanged(convo, setQuotes), [convo]);

  const saveQuotes = (next: Quote[]) => {
    setQuotes(next);
    publishQuotes(convo, next);
  };

  const send = async () => {
    if (sending) return;
    setSending(true);
    setError("");
    const composed = composeMessage(quotes, text);
    try {
      await sendChat({ host: props.host, mux: props.mux, source: props.source, sessionId: props.sessionId, text: composed, pasted, images: files.images.map((f) => f.image), node: props.node });
      const shown = [...pasted, composed].filter(Boolean).join("\n\n");
      if (shown) book.current.sent(shown, Date.now());
      if (composed) pushSent(convo, composed);
      setEchoes([...book.current.list()]);
      setText("");
      recall.current = null;
      draft.set("");
      draft.flush();
      setPasted([]);
      files.clear();
      saveQuotes([]);
    } catch (e) {
      if (e instanceof ChatError && e.reason === "tooOld") setError(t("chat.tooOld"));
      else if (e instanceof ChatError && e.reason === "imagesNeedText") setError(t("chat.imagesNeedText"));
      else if (e instanceof ChatError && e.cause?.kind === "unreachable") setError(t("errors.unreachable"));
      else if (e instanceof ChatError && e.cause) setError(e.cause.detail || t("errors.status", { status: e.cause.status }));
      else setError(t("errors.unreachable"));
    } finally {
      setSending(false);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const carried = [...e.clipboardData.files];
    if (carried.length > 0) e.preventDefault();
    if (carried.length > 0 || shellMayHaveFiles()) void filesOfPaste(carried).then((f) => {
        if (f.length > 0) void files.add(f);
      });
    if (carried.length > 0) return;
    const s = e.clipboardData.getData("text/plain");
    if (!isPastedBlock(s)) return;
    e.preventDefault();
    if (pasted.length >= MAX_PASTED_BLOCKS) {
      setError(t("chat.tooManyBlocks", { max: MAX_PASTED_BLOCKS }));
      return;
    }
    setPasted((p) => [...p, s]);
  };

  const recall = useRef<SentRecall | null>(null);
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    const atStart = el.selectionStart === 0 && el.selectionEnd === 0;
    const atEnd = el.selectionStart === el.value.length;
    if ((e.key === "ArrowUp" && atStart) || (e.key === "ArrowDown" && atEnd && recall.current)) {
      recall.current ??= new SentRecall(readSent(convo));
      const next = e.key === "ArrowUp" ? recall.current.older(text) : recall.current.newer();
      if (next !== null) {
        e.preventDefault();
        setText(next);
      }
      return;
    }
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };

  const noteSelection = () => {
    const sel = window.getSelection();
    const inside = !!sel && sel.rangeCount > 0 && !!logRef.current?.contains(sel.getRangeAt(0).commonAncestorContainer);
    setSelection(inside ? transcriptQuote(sel!.toString()) : "");
  };

  const ctx = { host: props.host, source: props.source, session: props.sessionId };
  return (
    <div className="chat" data-testid="chat" data-status={status}>
      <div className="chat-log" aria-live="polite" ref={logRef}
        onScroll={(e) => {
          const el = e.currentTarget;
          following.current = el.scrollHeight - el.scrollTop - el.clientHeight < 80;
        }}
        onMouseUp={noteSelection} onKeyUp={noteSelection}>
        {stream?.hasMore && (
          <button type="button" className="btn btn-ghost btn-sm chat-older" onClick={() => stream.loadOlder()}>
            {t("chatView.loadOlder")}
          </button>
        )}
        {status === "error" && (
          <p className="field-error" role="alert">
            {t("chatView.transcriptError")}
          </p>
        )}
        {items.length === 0 && echoes.length === 0 ? (
          <div className="chat-empty">
            <p className="chat-empty-title">{props.title}</p>
            <p className="muted">{status === "connecting" ? t("chatView.connecting") : t("chat.empty")}</p>
          </div>
        ) : (
          items.map((it) => <TranscriptItem key={it.key} item={it} ctx={ctx} />)
        )}
        {echoes.map((m) => (
          <div key={`echo-${m.id}`} className="msg msg-user" data-testid="local-echo">
            <div className="msg-bubble">{m.text}</div>
            <div className="msg-meta">{t("chat.sent")}</div>
          </div>
        ))}
        {working !== null && (
          <div className="chat-working" data-testid="working-line">
            <span className="chat-working-dot" aria-hidden />
            {working || t("chatView.working")}
          </div>
        )}
        <PendingCards who={{ host: props.host, source: props.source, session: props.sessionId }} pending={pending} />
      </div>
      <div className="composer">
        {(speaking.playing || speaking.error) && (
          <div className={`chat-speaking${speaking.error ? " failed" : ""}`} data-testid="speaking" role="status">
            {speaking.error ? t("chatView.speechFailed", { error: speaking.error }) : t("chatView.speaking")}
            {speaking.playing && (
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => pageReadAloud.stop()}>
                {t("chatView.stopReading")}
              </button>
            )}
          </div>
        )}
        {(quotes.length > 0 || selection) && (
          <div className="chat-quotes" data-testid="quotes">
            {quotes.map((q, i) => (
              <div key={q.id} className="chat-quote">
                <span className="chat-quote-n">{i + 1}</span>
                <span className="chat-quote-text">{q.quote}</span>
                <input
                  className="chat-quote-comment"
                  value={q.comment}
                  placeholder={t("chatView.quoteComment")}
                  aria-label={t("chatView.quoteComment")}
                  onChange={(e) => saveQuotes(quotes.map((x) => (x.id === q.id ? { ...x, comment: e.target.value } : x)))}
                />
                <button type="button" aria-label={t("chatView.removeQuote")} onClick={() => saveQuotes(quotes.filter((x) => x.id !== q.id))}>
                  <IconX size={11} />
                </button>
              </div>
            ))}
            {selection && (
              <button
                type="button"
                className="btn btn-ghost btn-sm"
                data-testid="quote-selection"
                onClick={() => {
                  saveQuotes([...quotes, { id: newQuoteId(), quote: selection, comment: "", transcript: true }]);
                  setSelection("");
                }}
              >
                {t("chatView.quoteSelection")}
              </button>
            )}
          </div>
        )}
        {files.images.length > 0 && (
          <div className="pasted" data-testid="pasted-images">
            {files.images.map((f, i) => (
              <span key={i} className="pasted-chip">
                <img className="pasted-thumb" src={`data:${f.image.mimeType};base64,${f.image.data}`} alt="" /> {f.name}
                <button type="button" aria-label={t("desktop.removeImage")} onClick={() => files.remove(i)}>
                  <IconX size={11} />
                </button>
              </span>
            ))}
          </div>
        )}
        {pasted.length > 0 && (
          <div className="pasted" data-testid="pasted-blocks">
            {pasted.map((p, i) => (
              <span key={i} className="pasted-chip">
                <IconClip size={12} /> {t("chat.pastedBlock", { lines: p.split("\n").length, chars: p.length })}
                <button type="button" aria-label={t("chat.removeBlock")} onClick={() => setPasted((all) => all.filter((_, j) => j !== i))}>
                  <IconX size={11} />
                </button>
              </span>
            ))}
          </div>
        )}
        <div className="composer-row">
          <textarea
            className="composer-input"
            value={text}
            rows={2}
            placeholder={t("chat.placeholder")}
            aria-label={t("chat.placeholder")}
            onChange={(e) => {
              recall.current = null;
              setText(e.target.value);
              draft.set(e.target.value);
            }}
            onPaste={onPaste}
            onKeyDown={onKey}
            data-testid="composer"
          />
          <div className="composer-actions">
            {props.sessionId && (
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => void sendStop(props.host, props.source, props.sessionId).catch(() => undefined)}>
                {t("chat.stop")}
              </button>
            )}
            <button type="button" className="btn btn-primary btn-icon" onClick={() => void send()} disabled={sending} aria-label={t("chat.send")} data-testid="send">
              {sending ? <Spinner size={12} /> : <IconSend size={15} />}
            </button>
          </div>
        </div>
        {error && <p className="field-error" role="alert">{error}</p>}
      </div>
    </div>
  );
}
