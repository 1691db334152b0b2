// The chat's composer: text with command suggestions, quotes, pasted blocks,
// images and uploads, recall and search of sent messages, the model picker
// and Stop. Its state lives in one reducer; sending goes through the daemon.
import { useEffect, useMemo, useReducer, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ChatError, sendChat, sendStop, type AgentNode } from "../../api/chat";
import { composerSuggestions } from "../../api/routes";
import { toBase64, uploadFile } from "../../api/upload";
import { afterSend, applySuggestion, isPastableImage, MAX_IMAGE_BYTES, mergeSuggestions, toSuggestions } from "../../chat/composerExtras";
import { composerReducer, initialComposer, isPastedBlock, openSlashQuery, sentPart, type Problem } from "../../chat/composerState";
import { pageDraftAttachments } from "../../chat/draftAttachments";
import { DraftWriter, pushSent, readDraft, readSent, readStoredQuotes, touchConversation } from "../../chat/conversations";
import { conversationKey, onQuotesChanged, publishQuotes } from "../../chat/quoteFeed";
import { composeMessage, newQuoteId, type Quote } from "../../chat/quotes";
import { SentRecall } from "../../chat/recall";
import { pageReadAloud, useReadAloud } from "../../chat/useReadAloud";
import { pasteShouldRead, readClipboardFiles } from "../../desktop/pasteFiles";
import type { AgentStatusRecord } from "../../tree/agentStatus";
import { Spinner } from "../common";
import { IconClip, IconSearch, IconSend, IconX } from "../icons";
import { ModelPicker, SentSearch, SlashMenu, WaitingFiles } from "./ComposerExtras";

export interface ComposerProps {
  host: string;
  mux: string;
  source: string;
  sessionId: string;
  node: AgentNode | null;
  agent: AgentStatusRecord | undefined;
  /** Text selected in the transcript, offered as a quote. */
  selection: string;
  onSelectionQuoted: () => void;
  /** A message or command went out; the transcript shows it until the agent's copy arrives. */
  onSent: (shown: string, opts: { clear: boolean }) => void;
  onTerminal?: () => void;
}

function problemOf(e: unknown): Problem {
  if (!(e instanceof ChatError)) return { key: "errors.unreachable" };
  if (e.reason === "tooOld") return { key: "chat.tooOld" };
  if (e.reason === "imagesNeedText") return { key: "chat.imagesNeedText" };
  if (e.cause?.kind === "unreachable") return { key: "errors.unreachable" };
  if (e.cause?.status === 422) return { key: "chat.imageRefused" };
  if (e.cause) return e.cause.detail ? { text: e.cause.detail } : { key: "errors.status", values: { status: e.cause.status } };
  return { key: "errors.unreachable" };
}

export function Composer(props: ComposerProps) {
  const { t } = useTranslation();
  const convo = conversationKey(props.host, props.mux, props.source, props.sessionId);
  const draft = useMemo(() => new DraftWriter(convo), [convo]);
  const [s, dispatch] = useReducer(composerReducer, convo, (c) => initialComposer(readDraft(c), readStoredQuotes(c), pageDraftAttachments.peek(c)));
  // the stored images, uploads and blocks are written back only once they have been read
  const [extrasRead, setExtrasRead] = useState(() => pageDraftAttachments.peek(convo) !== undefined);
  const [stopping, setStopping] = useState(false);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const recall = useRef<SentRecall | null>(null);
  const speaking = useReadAloud();
  const working = props.agent?.status === "working";

  useEffect(() => {
    if (props.sessionId) void pageDraftAttachments.keepOnly(touchConversation(convo));
    return () => draft.flush();
  }, [convo, draft, props.sessionId]);

  useEffect(() => {
    if (extrasRead) return;
    let live = true;
    void pageDraftAttachments.load(convo).then((extras) => {
      if (!live) return;
      dispatch({ type: "restoreExtras", extras });
      setExtrasRead(true);
    });
    return () => {
      live = false;
    };
  }, [convo, extrasRead]);
  useEffect(() => {
    if (extrasRead) void pageDraftAttachments.save(convo, { pasted: s.pasted, images: s.images, attachments: s.attachments });
  }, [convo, extrasRead, s.pasted, s.images, s.attachments]);

  useEffect(() => draft.set(s.text), [draft, s.text]);
  // what is left once a send finishes is stored at once, not after the typing pause
  useEffect(() => {
    if (!s.sending) draft.flush();
  }, [draft, s.sending]);

  // preview and code comments arrive from other views
  useEffect(() => onQuotesChanged(convo, (quotes) => dispatch({ type: "quotes", quotes })), [convo]);
  const saveQuotes = (quotes: Quote[]) => {
    dispatch({ type: "quotes", quotes });
    publishQuotes(convo, quotes);
  };

  // Suggestions while the first word is a command; the daemon's answer is
  // merged with the agent's own commands from its status.
  const query = openSlashQuery(s);
  const agentCommands = useMemo(() => toSuggestions(Array.isArray(props.agent?.commands) ? props.agent.commands : []), [props.agent?.commands]);
  useEffect(() => {
    if (query === null) {
      dispatch({ type: "suggestions", items: [] });
      return;
    }
    let live = true;
    dispatch({ type: "suggestions", items: mergeSuggestions([], agentCommands, query), fresh: true });
    const timer = setTimeout(() => {
      void composerSuggestions(props.host, { source: props.source, session: props.sessionId, kind: "command", query }).then((items) => {
        if (live) dispatch({ type: "suggestions", items: mergeSuggestions(toSuggestions(items), agentCommands, query) });
      });
    }, 120);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query, agentCommands, props.host, props.source, props.sessionId]);

  const focusEnd = (len: number) =>
    requestAnimationFrame(() => {
      inputRef.current?.focus();
      inputRef.current?.setSelectionRange(len, len);
    });

  const pick = (index: number) => {
    const sug = s.suggestions[index] ?? s.suggestions[0];
    if (!sug) return;
    const next = applySuggestion(s.text, sug);
    dispatch({ type: "pick", text: next });
    focusEnd(next.length);
  };

  const addFiles = async (files: readonly File[]) => {
    for (const f of files) {
      if (isPastableImage(f.type)) {
        if (f.size > MAX_IMAGE_BYTES) {
          dispatch({ type: "problem", problem: { key: "chat.imageTooLarge", values: { name: f.name } } });
          continue;
        }
        const data = toBase64(new Uint8Array(await f.arrayBuffer()));
        dispatch({ type: "addImage", image: { id: newQuoteId(), name: f.name || "image", mimeType: f.type, data, size: f.size } });
        continue;
      }
      const id = newQuoteId();
      dispatch({ type: "uploadStarted", id, name: f.name });
      try {
        const path = await uploadFile(props.host, { name: f.name || "file", size: f.size, bytes: async () => new Uint8Array(await f.arrayBuffer()) });
        dispatch({ type: "uploaded", id, path });
      } catch (e) {
        dispatch({ type: "uploadFailed", id, error: e instanceof Error ? e.message : String(e) });
      }
    }
  };

  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    const files = [...e.dataTransfer.files];
    if (files.length === 0) return;
    e.preventDefault();
    void addFiles(files);
  };

  const send = async (command?: string) => {
    if (s.sending) return;
    const taken = sentPart(s);
    dispatch({ type: "sending" });
    // a picked command leaves a space for its arguments; it is not part of the message
    const composed = (command ?? composeMessage(s.quotes, s.text)).replace(/\s+$/, "");
    const blocks = command === undefined ? s.pasted : [];
    const imgs = command === undefined ? s.images.map((i) => ({ data: i.data, mimeType: i.mimeType })) : [];
    try {
      await sendChat({ host: props.host, mux: props.mux, source: props.source, sessionId: props.sessionId, text: composed, pasted: blocks, images: imgs, node: props.node });
    } catch (e) {
      dispatch({ type: "problem", problem: problemOf(e) });
      return;
    }
    if (command !== undefined) {
      props.onSent(command, { clear: false });
      dispatch({ type: "sent", clear: false });
      return;
    }
    const shown = [...blocks, composed].filter(Boolean).join("\n\n") || (imgs.length ? t("chat.imagesSent", { count: imgs.length }) : "");
    if (composed) pushSent(convo, composed);
    const next = afterSend(props.source, composed, blocks.length);
    props.onSent(shown, { clear: next.clear });
    if (next.toTerminal) props.onTerminal?.();
    recall.current = null;
    dispatch({ type: "sent", clear: true, sent: taken });
    // quotes added while the message was on its way stay
    publishQuotes(convo, readStoredQuotes(convo).filter((q) => !taken.quoteIds.includes(q.id)));
  };

  const stop = async () => {
    setStopping(true);
    try {
      await sendStop(props.host, props.source, props.sessionId);
    } catch (e) {
      dispatch({ type: "problem", problem: { key: "chat.stopFailed", values: { error: e instanceof Error ? e.message : String(e) } } });
    } finally {
      setStopping(false);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const carried = [...e.clipboardData.files];
    if (carried.length > 0) {
      e.preventDefault();
      void addFiles(carried);
      return;
    }
    const text = e.clipboardData.getData("text/plain");
    // copied files reach the page only through the shell, copied images at times only through the clipboard API
    if (pasteShouldRead(text !== ""))
      void readClipboardFiles().then((found) => {
        if (found.length > 0) void addFiles(found);
      });
    if (!isPastedBlock(text)) return;
    e.preventDefault();
    dispatch({ type: "paste", block: text });
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    if (s.suggestions.length > 0) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        dispatch({ type: "slashMove", by: e.key === "ArrowDown" ? 1 : -1 });
        return;
      }
      if ((e.key === "Tab" || e.key === "Enter") && !e.shiftKey && !e.nativeEvent.isComposing) {
        e.preventDefault();
        pick(s.slashActive);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        dispatch({ type: "slashClose" });
        return;
      }
    }
    if (e.key === "r" && (e.ctrlKey || e.metaKey) && !e.altKey) {
      e.preventDefault();
      dispatch({ type: "search", open: true });
      return;
    }
    const atStart = el.selectionStart === 0 && el.selectionEnd === 0;
    const atEnd = el.selectionStart === el.value.length;
    if ((e.key === "ArrowUp" && atStart) || (e.key === "ArrowDown" && atEnd && recall.current)) {
      recall.current ??= new SentRecall(readSent(convo));
      const next = e.key === "ArrowUp" ? recall.current.older(s.text) : recall.current.newer();
      if (next !== null) {
        e.preventDefault();
        dispatch({ type: "replace", text: next });
      }
      return;
    }
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };

  const problemText = s.problem === null ? "" : "text" in s.problem ? s.problem.text : t(s.problem.key, s.problem.values);
  const menuOpen = s.suggestions.length > 0;
  return (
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
      {(s.quotes.length > 0 || props.selection) && (
        <div className="chat-quotes" data-testid="quotes">
          {s.quotes.map((q, i) => (
            <div key={q.id} className="chat-quote">
              <span className="chat-quote-n">{i + 1}</span>
              <span className="chat-quote-text">{q.quote}</span>
              <input
                className="chat-quote-comment"
                value={q.comment}
                placeholder={t("chatView.quoteComment")}
                aria-label={t("chatView.quoteComment")}
                onChange={(e) => saveQuotes(s.quotes.map((x) => (x.id === q.id ? { ...x, comment: e.target.value } : x)))}
              />
              <button type="button" aria-label={t("chatView.removeQuote")} onClick={() => saveQuotes(s.quotes.filter((x) => x.id !== q.id))}>
                <IconX size={11} />
              </button>
            </div>
          ))}
          {props.selection && (
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              data-testid="quote-selection"
              onClick={() => {
                saveQuotes([...s.quotes, { id: newQuoteId(), quote: props.selection, comment: "", transcript: true }]);
                props.onSelectionQuoted();
              }}
            >
              {t("chatView.quoteSelection")}
            </button>
          )}
        </div>
      )}
      {s.pasted.length > 0 && (
        <div className="pasted" data-testid="pasted-blocks">
          {s.pasted.map((p, i) => (
            <span key={i} className="pasted-chip">
              <IconClip size={12} /> {t("chat.pastedBlock", { lines: p.split("\n").length, chars: p.length })}
              <button type="button" aria-label={t("chat.removeBlock")} onClick={() => dispatch({ type: "removeBlock", index: i })}>
                <IconX size={11} />
              </button>
            </span>
          ))}
        </div>
      )}
      <WaitingFiles
        images={s.images}
        attachments={s.attachments}
        onRemoveImage={(id) => dispatch({ type: "removeImage", id })}
        onRemoveAttachment={(id) => dispatch({ type: "removeAttachment", id })}
      />
      {s.searching && (
        <SentSearch
          sent={readSent(convo)}
          onClose={() => {
            dispatch({ type: "search", open: false });
            inputRef.current?.focus();
          }}
          onPick={(text) => {
            dispatch({ type: "search", open: false });
            dispatch({ type: "replace", text });
            inputRef.current?.focus();
          }}
        />
      )}
      <div className="composer-row" onDrop={onDrop} onDragOver={(e) => e.dataTransfer.types.includes("Files") && e.preventDefault()}>
        <SlashMenu items={s.suggestions} active={s.slashActive} onPick={(sug) => pick(s.suggestions.indexOf(sug))} onHover={(index) => dispatch({ type: "slashHover", index })} />
        <textarea
          ref={inputRef}
          className="composer-input"
          aria-controls={menuOpen ? "slash-menu" : undefined}
          aria-activedescendant={menuOpen ? `slash-${s.slashActive}` : undefined}
          aria-autocomplete="list"
          onSelect={(e) => dispatch({ type: "caret", caret: e.currentTarget.selectionStart })}
          value={s.text}
          rows={2}
          placeholder={t("chat.placeholder")}
          aria-label={t("chat.placeholder")}
          onChange={(e) => {
            recall.current = null;
            dispatch({ type: "edit", text: e.target.value, caret: e.target.selectionStart });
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
          <button
            type="button"
            className="btn btn-ghost btn-icon btn-sm"
            onClick={() => dispatch({ type: "search", open: !s.searching })}
            aria-label={t("chat.searchSent")}
            title={t("chat.searchSent")}
            data-testid="search-sent"
          >
            <IconSearch size={14} />
          </button>
          {props.sessionId && (
            <ModelPicker host={props.host} source={props.source} session={props.sessionId} current={props.agent?.modelName} disabled={s.sending} onPick={(m) => void send(m.command)} />
          )}
          {props.sessionId && working && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => void stop()} disabled={stopping} data-testid="stop">
              {t("chat.stop")}
            </button>
          )}
          <button type="button" className="btn btn-primary btn-icon" onClick={() => void send()} disabled={s.sending} aria-label={t("chat.send")} data-testid="send">
            {s.sending ? <Spinner size={12} /> : <IconSend size={15} />}
          </button>
        </div>
      </div>
      {problemText && (
        <p className="field-error" role="alert">
          {problemText}
        </p>
      )}
    </div>
  );
}
