// The chat's transcript: entries, local echoes, the working line and the
// cards waiting for an answer. It follows new content while the reader is at
// the bottom, keeps the reader's place when older entries arrive above, and
// loads them when the reader reaches the top.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { LocalEcho } from "../../api/echo";
import type { Pending } from "../../chat/pending";
import type { ChatItem } from "../../chat/transcriptItems";
import type { TranscriptStream } from "../../chat/transcripts";
import { IconArrowDown } from "../icons";
import { PendingCards } from "./PendingCards";
import { TranscriptItem } from "./TranscriptItems";

/** How close to the bottom still counts as reading the newest content. */
const AT_BOTTOM_PX = 48;
/** How close to the top asks for older entries. */
const NEAR_TOP_PX = 160;
const ANNOUNCE_MAX = 280;

export interface TranscriptListProps {
  stream: TranscriptStream | null;
  items: readonly ChatItem[];
  echoes: readonly LocalEcho[];
  working: string | null;
  pending: Pending[];
  who: { host: string; source: string; session: string };
  title: string;
  /** The transcript text the reader selected, "" for none. */
  onSelection: (text: string) => void;
}

/** What a screen reader hears when a message arrives. */
function announcement(it: ChatItem | undefined): string {
  if (!it || (it.kind !== "agent" && it.kind !== "user")) return "";
  const text = it.text.replace(/\s+/g, " ").trim();
  return text.length > ANNOUNCE_MAX ? `${text.slice(0, ANNOUNCE_MAX)}…` : text;
}

export function TranscriptList(props: TranscriptListProps) {
  const { t } = useTranslation();
  const logRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const fromBottom = useRef(0);
  const firstKey = useRef<string | undefined>(undefined);
  const askedOlder = useRef(false);
  const [atBottom, setAtBottom] = useState(true);
  const [heard, setHeard] = useState("");
  const { stream, items } = props;
  const status = stream?.status ?? "connecting";

  const toBottom = () => {
    const el = logRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  };

  const loadOlder = () => {
    if (!stream?.hasMore || askedOlder.current) return;
    askedOlder.current = stream.loadOlder();
  };

  // Content that grows (a card arriving, code highlighted late, an image
  // loading) keeps the newest line in view while the reader is at the bottom.
  useEffect(() => {
    const content = contentRef.current;
    if (!content || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => {
      if (stick.current) toBottom();
    });
    ro.observe(content);
    return () => ro.disconnect();
  }, []);

  // Older entries above: the reader stays on what they were reading.
  const first = items[0]?.key;
  useLayoutEffect(() => {
    const el = logRef.current;
    const before = firstKey.current;
    firstKey.current = first;
    if (first !== before) askedOlder.current = false;
    if (!el) return;
    if (stick.current) toBottom();
    else if (before !== undefined && first !== before && items.some((i) => i.key === before))
      el.scrollTop = el.scrollHeight - el.clientHeight - fromBottom.current;
  }, [first, items]);

  useLayoutEffect(() => {
    if (stick.current) toBottom();
  }, [props.echoes.length, props.pending.length, props.working]);

  // Only messages that arrive while the view is open are announced.
  const last = items.at(-1);
  const lastKey = useRef<string | undefined>(undefined);
  const generation = stream?.generation;
  const seenGeneration = useRef(generation);
  useEffect(() => {
    const fresh = seenGeneration.current === generation && lastKey.current !== undefined && last?.key !== lastKey.current;
    seenGeneration.current = generation;
    lastKey.current = last?.key;
    if (fresh && status === "live") setHeard(announcement(last));
  }, [last, generation, status]);

  const onScroll = () => {
    const el = logRef.current;
    if (!el) return;
    const dist = el.scrollHeight - el.scrollTop - el.clientHeight;
    fromBottom.current = dist;
    stick.current = dist <= AT_BOTTOM_PX;
    setAtBottom(stick.current);
    if (el.scrollTop <= NEAR_TOP_PX) loadOlder();
  };

  const noteSelection = () => {
    const sel = window.getSelection();
    const inside = !!sel && sel.rangeCount > 0 && !!logRef.current?.contains(sel.getRangeAt(0).commonAncestorContainer);
    props.onSelection(inside ? sel!.toString() : "");
  };

  const ctx = props.who;
  return (
    <div className="chat-log-wrap">
      <div className="chat-log" ref={logRef} onScroll={onScroll} onMouseUp={noteSelection} onKeyUp={noteSelection} data-testid="chat-log">
        <div className="chat-log-content" ref={contentRef}>
          {stream?.hasMore && (
            <button type="button" className="btn btn-ghost btn-sm chat-older" onClick={loadOlder}>
              {t("chatView.loadOlder")}
            </button>
          )}
          {status === "error" && (
            <p className="field-error" role="alert">
              {t("chatView.transcriptError")}
            </p>
          )}
          {items.length === 0 && props.echoes.length === 0 ? (
            <div className="chat-empty">
              <p className="chat-empty-title">{props.title}</p>
              <p className="muted">{status === "connecting" ? t("chatView.connecting") : t("chat.empty")}</p>
            </div>
          ) : (
            items.map((it) => <TranscriptItem key={it.key} item={it} ctx={ctx} />)
          )}
          {props.echoes.map((m) => (
            <div key={`echo-${m.id}`} className="msg msg-user" data-testid="local-echo">
              <div className="msg-bubble">{m.text}</div>
              <div className="msg-meta">{t("chat.sent")}</div>
            </div>
          ))}
          {props.working !== null && (
            <div className="chat-working" data-testid="working-line">
              <span className="chat-working-dot" aria-hidden />
              {props.working || t("chatView.working")}
            </div>
          )}
          <PendingCards who={props.who} pending={props.pending} />
        </div>
      </div>
      {!atBottom && (
        <button
          type="button"
          className="btn btn-sm chat-jump"
          data-testid="jump-latest"
          onClick={() => {
            stick.current = true;
            setAtBottom(true);
            logRef.current?.scrollTo({ top: logRef.current.scrollHeight });
          }}
        >
          <IconArrowDown size={13} /> {t("chatView.jumpLatest")}
        </button>
      )}
      <div className="sr-only" aria-live="polite" data-testid="chat-announce">
        {heard}
      </div>
    </div>
  );
}
