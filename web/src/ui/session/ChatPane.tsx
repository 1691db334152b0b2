// Chat: local echoes of sent messages and the composer.
import { useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ChatError, sendChat, sendStop, type AgentNode } from "../../api/chat";
import { EchoBook, type LocalEcho } from "../../api/echo";
import { isPastedBlock, MAX_PASTED_BLOCKS } from "../../lib/session";
import { Spinner } from "../common";
import { IconClip, IconSend, IconX } from "../icons";

export function ChatPane(props: { host: string; mux: string; source: string; sessionId: string; node: AgentNode | null; title: string }) {
  const { t } = useTranslation();
  const book = useRef(new EchoBook());
  const [echoes, setEchoes] = useState<readonly LocalEcho[]>([]);
  const [text, setText] = useState("");
  const [pasted, setPasted] = useState<string[]>([]);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState("");

  const send = async () => {
    if (sending) return;
    setSending(true);
    setError("");
    const message = { text, pasted };
    try {
      await sendChat({
        host: props.host,
        mux: props.mux,
        source: props.source,
        sessionId: props.sessionId,
        text: message.text,
        pasted: message.pasted,
        images: [],
        node: props.node,
      });
      const shown = [...message.pasted, message.text].filter(Boolean).join("\n\n");
      if (shown) book.current.sent(shown, Date.now());
      setEchoes([...book.current.list()]);
      setText("");
      setPasted([]);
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
    const s = e.clipboardData.getData("text/plain");
    if (!isPastedBlock(s)) return;
    e.preventDefault();
    if (pasted.length >= MAX_PASTED_BLOCKS) {
      setError(t("chat.tooManyBlocks", { max: MAX_PASTED_BLOCKS }));
      return;
    }
    setPasted((p) => [...p, s]);
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <div className="chat" data-testid="chat">
      <div className="chat-log" aria-live="polite">
        {echoes.length === 0 ? (
          <div className="chat-empty">
            <p className="chat-empty-title">{props.title}</p>
            <p className="muted">{t("chat.empty")}</p>
          </div>
        ) : (
          echoes.map((m) => (
            <div key={m.id} className="msg msg-user" data-testid="local-echo">
              <div className="msg-bubble">{m.text}</div>
              <div className="msg-meta">{t("chat.sent")}</div>
            </div>
          ))
        )}
      </div>
      <div className="composer">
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
            onChange={(e) => setText(e.target.value)}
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
