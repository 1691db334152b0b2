// Chat: the agent's transcript, local echoes of sent messages and the composer.
import { useEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ChatError, sendChat, sendStop, type AgentNode } from "../../api/chat";
import { EchoBook, type LocalEcho } from "../../api/echo";
import { SentRecall } from "../../chat/recall";
import { DraftWriter, pushSent, readDraft, readSent, readStoredQuotes, touchConversation } from "../../chat/conversations";
import { conversationKey, onQuotesChanged, publishQuotes } from "../../chat/quoteFeed";
import { composeMessage, newQuoteId, transcriptQuote, type Quote } from "../../chat/quotes";
import { chatItems } from "../../chat/transcriptItems";
import { useTranscript } from "../../chat/useTranscript";
import { isPastedBlock, MAX_PASTED_BLOCKS } from "../../hosts/session";
import { pendingOf, workingLine } from "../../chat/pending";
import { useAgentStatus } from "../../chat/useAgentStatus";
import { pageReadAloud, useReadAloud } from "../../chat/useReadAloud";
import { PendingCards } from "../chat/PendingCards";
import { TranscriptItem } from "../chat/TranscriptItems";
import { Spinner } from "../common";
import { IconClip, IconSearch, IconSend, IconX } from "../icons";
import { composerSuggestions } from "../../api/routes";
import { toBase64, uploadFile } from "../../api/upload";
import {
  afterSend, applySuggestion, isPastableImage, MAX_IMAGE_BYTES, MAX_IMAGES, mergeSuggestions, slashQuery, toSuggestions, withAttachment,
  type PastedImage, type Suggestion,
} from "../../chat/composerExtras";
import { ModelPicker, SentSearch, SlashMenu, WaitingFiles, type Attachment } from "../chat/ComposerExtras";
import { filesOfPaste, shellMayHaveFiles } from "../../desktop/pasteFiles";
import "../../styles/chat.css";

export function ChatPane(props: { host: string; mux: string; source: string; sessionId: string; node: AgentNode | null; title: string; onTerminal?: () => void }) {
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
  const [images, setImages] = useState<PastedImage[]>([]);
  const [attachments, setAttachments] = useState<Attachment[]>([]);
  const [caret, setCaret] = useState(0);
  const [suggestions, setSuggestions] = useState<Suggestion[]>([]);
  const [slashActive, setSlashActive] = useState(0);
  const [slashClosed, setSlashClosed] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const [error, setError] = useState("");
  const stream = useTranscript(props.host, props.mux, props.source, props.sessionId);
  const logRef = useRef<HTMLDivElement>(null);
  const agent = useAgentStatus(props.host, props.mux, props.source, props.sessionId);
  const pending = useMemo(() => pendingOf(agent), [agent]);
  const working = workingLine(agent);
  const speaking = useReadAloud();

  // Suggestions while the first word is a command; the daemon's answer is
  // merged with the agent's own commands from its status.
  const query = slashQuery(text, caret);
  const agentCommands = useMemo(() => toSuggestions(Array.isArray(agent?.commands) ? agent.commands : []), [agent?.commands]);
  useEffect(() => {
    if (query === null || query === slashClosed) {
      setSuggestions([]);
      return;
    }
    let live = true;
    const local = mergeSuggestions([], agentCommands, query);
    setSuggestions(local);
    setSlashActive(0);
    const timer = setTimeout(() => {
      void composerSuggestions(props.host, { source: props.source, session: props.sessionId, kind: "command", query }).then((items) => {
        if (live) setSuggestions(mergeSuggestions(toSuggestions(items), agentCommands, query));
      });
    }, 120);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query, slashClosed, agentCommands, props.host, props.source, props.sessionId]);

  const pick = (sug: Suggestion) => {
    const next = applySuggestion(text, sug);
    setText(next);
    draft.set(next);
    setSuggestions([]);
    setSlashClosed(slashQuery(next, next.length));
    setCaret(next.length);
    requestAnimationFrame(() => {
      const el = inputRef.current;
      el?.focus();
      el?.setSelectionRange(next.length, next.length);
    });
  };

  // files are read one after another: count images before state catches up
  const imageCount = useRef(0);
  imageCount.current = Math.max(imageCount.current, images.length);
  useEffect(() => {
    imageCount.current = images.length;
  }, [images]);

  const addFiles = async (files: readonly File[]) => {
    for (const f of files) {
      if (isPastableImage(f.type)) {
        if (f.size > MAX_IMAGE_BYTES) {
          setError(t("chat.imageTooLarge", { name: f.name }));
          continue;
        }
        if (imageCount.current >= MAX_IMAGES) {
          setError(t("chat.tooManyImages", { max: MAX_IMAGES }));
          continue;
        }
        imageCount.current++;
        const data = toBase64(new Uint8Array(await f.arrayBuffer()));
        setImages((list) => [...list, { id: newQuoteId(), name: f.name || "image", mimeType: f.type, data, size: f.size }]);
        continue;
      }
      const id = newQuoteId();
      setAttachments((list) => [...list, { id, name: f.name, state: "uploading" }]);
      try {
        const path = await uploadFile(props.host, { name: f.name || "file", size: f.size, bytes: async () => new Uint8Array(await f.arrayBuffer()) });
        setAttachments((list) => list.filter((a) => a.id !== id));
        setText((cur) => {
          const next = withAttachment(cur, path);
          draft.set(next);
          return next;
        });
      } catch (e) {
        setAttachments((list) => list.map((a) => (a.id === id ? { ...a, state: "failed", error: e instanceof Error ? e.message : String(e) } : a)));
      }
    }
  };

  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    const files = [...e.dataTransfer.files];
    if (files.length === 0) return;
    e.preventDefault();
    void addFiles(files);
  };

  // entries up to this key were cleared by the agent starting over
  const [clearedAfter, setClearedAfter] = useState<string | null>(null);
  const allItems = useMemo(() => (stream ? chatItems(stream.entries, stream.subagents) : []), [stream, stream?.entries, stream?.subagents]);
  const items = useMemo(() => {
    const at = clearedAfter === null ? -1 : allItems.findIndex((i) => i.key === clearedAfter);
    return at < 0 ? allItems : allItems.slice(at + 1);
  }, [allItems, clearedAfter]);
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
    allItems.forEach((it, i) => {
      if (it.kind === "user" && i > lastUser.current) {
        book.current.arrived(it.text, it.at ?? Date.now());
        lastUser.current = i;
        changed = true;
      }
    });
    if (changed) setEchoes([...book.current.list()]);
  }, [allItems]);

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

  const send = async (command?: string) => {
    if (sending) return;
    setSending(true);
    setError("");
    // a picked command leaves a space for its arguments; it is not part of the message
    const composed = (command ?? composeMessage(quotes, text)).replace(/\s+$/, "");
    const blocks = command === undefined ? pasted : [];
    const imgs = command === undefined ? images.map((i) => ({ data: i.data, mimeType: i.mimeType })) : [];
    try {
      await sendChat({ host: props.host, mux: props.mux, source: props.source, sessionId: props.sessionId, text: composed, pasted: blocks, images: imgs, node: props.node });
      if (command !== undefined) {
        book.current.sent(command, Date.now());
        setEchoes([...book.current.list()]);
        return;
      }
      const shown = [...pasted, composed].filter(Boolean).join("\n\n") || (imgs.length ? t("chat.imagesSent", { count: imgs.length }) : "");
      if (shown) book.current.sent(shown, Date.now());
      if (composed) pushSent(convo, composed);
      const next = afterSend(props.source, composed, blocks.length);
      if (next.clear) {
        setClearedAfter(allItems.at(-1)?.key ?? null);
        book.current = new EchoBook();
      }
      if (next.toTerminal) props.onTerminal?.();
      setEchoes([...book.current.list()]);
      setText("");
      recall.current = null;
      draft.set("");
      draft.flush();
      setPasted([]);
      setImages([]);
      saveQuotes([]);
    } catch (e) {
      if (e instanceof ChatError && e.reason === "tooOld") setError(t("chat.tooOld"));
      else if (e instanceof ChatError && e.reason === "imagesNeedText") setError(t("chat.imagesNeedText"));
      else if (e instanceof ChatError && e.cause?.kind === "unreachable") setError(t("errors.unreachable"));
      else if (e instanceof ChatError && e.cause?.status === 422) setError(t("chat.imageRefused"));
      else if (e instanceof ChatError && e.cause) setError(e.cause.detail || t("errors.status", { status: e.cause.status }));
      else setError(t("errors.unreachable"));
    } finally {
      setSending(false);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const carried = [...e.clipboardData.files];
    if (carried.length > 0) {
      e.preventDefault();
      void addFiles(carried);
      return;
    }
    // files copied in the file manager reach the page only through the shell
    if (shellMayHaveFiles())
      void filesOfPaste([]).then((found) => {
        if (found.length > 0) void addFiles(found);
      });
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
    if (suggestions.length > 0) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const n = suggestions.length;
        setSlashActive((i) => (i + (e.key === "ArrowDown" ? 1 : n - 1)) % n);
        return;
      }
      if ((e.key === "Tab" || e.key === "Enter") && !e.shiftKey && !e.nativeEvent.isComposing) {
        e.preventDefault();
        pick(suggestions[slashActive] ?? suggestions[0]!);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setSlashClosed(query);
        return;
      }
    }
    if (e.key === "r" && (e.ctrlKey || e.metaKey) && !e.altKey) {
      e.preventDefault();
      setSearching(true);
      return;
    }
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
        <WaitingFiles
          images={images}
          attachments={attachments}
          onRemoveImage={(id) => setImages((l) => l.filter((i) => i.id !== id))}
          onRemoveAttachment={(id) => setAttachments((l) => l.filter((a) => a.id !== id))}
        />
        {searching && (
          <SentSearch
            sent={readSent(convo)}
            onClose={() => {
              setSearching(false);
              inputRef.current?.focus();
            }}
            onPick={(s) => {
              setSearching(false);
              setText(s);
              draft.set(s);
              inputRef.current?.focus();
            }}
          />
        )}
        <div className="composer-row" onDrop={onDrop} onDragOver={(e) => e.dataTransfer.types.includes("Files") && e.preventDefault()}>
          <SlashMenu items={suggestions} active={slashActive} onPick={pick} onHover={setSlashActive} />
          <textarea
            ref={inputRef}
            className="composer-input"
            role="combobox"
            aria-expanded={suggestions.length > 0}
            aria-controls={suggestions.length > 0 ? "slash-menu" : undefined}
            aria-activedescendant={suggestions.length > 0 ? `slash-${slashActive}` : undefined}
            aria-autocomplete="list"
            onSelect={(e) => setCaret(e.currentTarget.selectionStart)}
            value={text}
            rows={2}
            placeholder={t("chat.placeholder")}
            aria-label={t("chat.placeholder")}
            onChange={(e) => {
              recall.current = null;
              setText(e.target.value);
              setCaret(e.target.selectionStart);
              if (slashClosed !== null && slashQuery(e.target.value, e.target.selectionStart) !== slashClosed) setSlashClosed(null);
              draft.set(e.target.value);
            }}
            onPaste={onPaste}
            onKeyDown={onKey}
            data-testid="composer"
          />
          <div className="composer-actions">
            <input
              ref={fileRef}
              type="file"
              multiple
              hidden
              onChange={(e) => {
                const files = [...(e.target.files ?? [])];
                e.target.value = "";
                void addFiles(files);
              }}
              data-testid="attach-input"
            />
            <button type="button" className="btn btn-ghost btn-icon btn-sm" onClick={() => fileRef.current?.click()} aria-label={t("chat.attach")} title={t("chat.attach")}>
              <IconClip size={14} />
            </button>
            <button type="button" className="btn btn-ghost btn-icon btn-sm" onClick={() => setSearching((v) => !v)} aria-label={t("chat.searchSent")} title={t("chat.searchSent")} data-testid="search-sent">
              <IconSearch size={14} />
            </button>
            {props.sessionId && (
              <ModelPicker host={props.host} source={props.source} session={props.sessionId} current={agent?.modelName} disabled={sending} onPick={(m) => void send(m.command)} />
            )}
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
