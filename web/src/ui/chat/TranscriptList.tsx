// The chat's transcript: entries, local echoes, the working line and the
// cards waiting for an answer. It follows new content while the reader is at
// the bottom, keeps the reader's place when older entries arrive above, and
// loads them when the reader reaches the top.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { LocalEcho } from "../../api/echo";
import { leaveChat, placeLeft } from "../../chat/chatPlaces";
import type { Pending } from "../../chat/pending";
import type { ChatItem } from "../../chat/transcriptItems";
import { nearestOutside, RenderAhead } from "../../chat/renderAhead";
import { estimateHeight } from "../../chat/rowHeights";
import type { TranscriptStream } from "../../chat/transcripts";
import { IconArrowDown } from "../icons";
import { useRowKeys } from "../useRowKeys";
import { ChatT } from "./chatT";
import { PendingCards } from "./PendingCards";
import { entryName, loadedMarkdown, loadMarkdown, TranscriptItem, type ItemContext, type MarkdownModule } from "./TranscriptItems";

/** How close to the bottom still counts as reading the newest content. */
const AT_BOTTOM_PX = 48;
/** How close to the top asks for older entries. */
const NEAR_TOP_PX = 160;
const ANNOUNCE_MAX = 280;
/** Space between entries, as between the log's other parts. */
const ROW_GAP = 12;
/** The log's bottom padding, below its last entry. */
const LOG_PAD_PX = 24;
/** Rows beyond the rendered ones, each way, whose Markdown is parsed ahead in idle time. */
const AHEAD_ROWS = 32;

export interface TranscriptListProps {
  stream: TranscriptStream | null;
  items: readonly ChatItem[];
  echoes: readonly LocalEcho[];
  working: string | null;
  pending: Pending[];
  who: ItemContext;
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
  const { stream, items } = props;
  const chat = `${props.who.host}|${props.who.source}|${props.who.session}|${props.who.agent ?? ""}`;
  // switched back to: the measured sizes and the reader's place as they were left
  const [left] = useState(() => {
    const p = placeLeft(chat, stream);
    if (p?.anchor && !items.some((i) => i.key === p.anchor!.key)) return { ...p, anchor: null };
    return p;
  });
  const logRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const stick = useRef(!left?.anchor);
  // the log's extent as of its last layout, so a scroll never has to ask for one
  const extent = useRef({ scrollHeight: 0, clientHeight: 0 });
  const lastOffset = useRef<number | null>(null);
  const firstKey = useRef<string | undefined>(undefined);
  // the entry that was first before the last older page came in
  const keptKey = useRef<string | undefined>(undefined);
  const askedOlder = useRef(false);
  const [atBottom, setAtBottom] = useState(!left?.anchor);
  const [heard, setHeard] = useState("");
  const [rowsTop, setRowsTop] = useState(left?.rowsTop ?? 0);
  const status = stream?.status ?? "connecting";

  const toBottom = () => {
    const el = logRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  };

  const loadOlder = () => {
    if (!stream?.hasMore || askedOlder.current) return;
    askedOlder.current = stream.loadOlder();
  };
  const loadOlderRef = useRef(loadOlder);
  loadOlderRef.current = loadOlder;

  // Only the entries near the viewport are in the page; the offset comes from
  // the virtualizer's own scroll listener, so following it costs no layout.
  // The list lays out every row again whenever its key function changes: one
  // while the entries' keys stay the same, not per render (it renders on every
  // scroll step) nor per streamed change to an entry's text.
  const itemKey = useRowKeys(items);
  const rows = useVirtualizer({
    count: items.length,
    getScrollElement: () => logRef.current,
    estimateSize: (i) => estimateHeight(items[i]),
    getItemKey: itemKey,
    overscan: 6,
    gap: ROW_GAP,
    scrollMargin: rowsTop,
    initialMeasurementsCache: left?.sizes,
    // the first render already holds the entries the reader sees: the newest, or those they left
    initialOffset: (v) => {
      const total = v.getTotalSize(); // lays out every row, from measured sizes where known
      const anchor = left?.anchor;
      const at = anchor ? items.findIndex((i) => i.key === anchor.key) : -1;
      const row = at >= 0 ? v.measurementsCache[at] : undefined;
      return row ? row.start + anchor!.offset : rowsTop + total;
    },
    onChange: (v) => {
      const offset = v.scrollOffset;
      if (offset === null) return;
      const previous = lastOffset.current;
      lastOffset.current = offset;
      // Scrolled up away from the bottom, by the extent of the last layout: the
      // reader leaves the newest content now, before growth below could pull
      // them back (while at the bottom the list itself never moves the scroll up).
      const { scrollHeight, clientHeight } = extent.current;
      if (stick.current && previous !== null && offset < previous && scrollHeight - offset - clientHeight > AT_BOTTOM_PX) {
        // Confirmed on the live layout, read only here: content that shrank
        // below (a status giving way to a card) clamps the scroll up without
        // the reader moving, and leaves them at the new bottom.
        const log = logRef.current;
        if (!log || log.scrollHeight - offset - log.clientHeight > AT_BOTTOM_PX) {
          stick.current = false;
          setAtBottom(false);
        }
      }
      // only a scroll reaches the top: a chat opened short of a screen asks through its button
      if (previous !== null && offset !== previous && offset <= NEAR_TOP_PX) loadOlderRef.current();
    },
  });

  // Entries measured for the first time above the viewport, or above the
  // entry that was first before an older page came in, correct the scroll
  // by their difference from the guess: what the reader sees does not move.
  // At the bottom the log is put back to the bottom after each change instead:
  // a correction from an offset read before that would pull the reader up.
  rows.shouldAdjustScrollPositionOnItemSizeChange = (row, _delta, v) => {
    if (stick.current) return false;
    const firstSeen = !v.itemSizeCache.has(row.key);
    const offset = v.scrollOffset ?? 0;
    const anchor = keptKey.current === undefined ? -1 : items.findIndex((i) => i.key === keptKey.current);
    return firstSeen ? row.start < offset || row.index < anchor : row.end <= offset;
  };

  // Back where the reader left off: the rows there are already rendered at
  // their measured sizes, only the scroll is put back.
  useLayoutEffect(() => {
    const el = logRef.current;
    if (el && left?.anchor) el.scrollTop = rows.scrollOffset ?? el.scrollTop;
    // the place is taken once, as the chat opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Leaving: the place is kept from the list's own state (nothing is read from the page).
  const leaving = useRef({ stream, items, rowsTop });
  leaving.current = { stream, items, rowsTop };
  useEffect(
    () => () => {
      const { stream: s, items: its, rowsTop: top } = leaving.current;
      if (!s || its.length === 0) return;
      const offset = rows.scrollOffset ?? 0;
      const row = stick.current ? undefined : rows.getVirtualItemForOffset(offset);
      leaveChat(chat, {
        stream: new WeakRef(s),
        generation: s.generation,
        sizes: rows.takeSnapshot(),
        rowsTop: top,
        anchor: row ? { key: String(row.key), offset: offset - row.start } : null,
      });
    },
    [chat, rows],
  );

  // Content that grows (a card arriving, code highlighted late, an image
  // loading) keeps the newest line in view while the reader is at the bottom.
  useEffect(() => {
    const content = contentRef.current;
    const log = logRef.current;
    if (!content || !log || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => {
      extent.current = { scrollHeight: log.scrollHeight, clientHeight: log.clientHeight };
      if (rowsRef.current) setRowsTop(rowsRef.current.offsetTop);
      if (stick.current) toBottom();
    });
    ro.observe(content);
    ro.observe(log);
    return () => ro.disconnect();
  }, []);

  // Whether the reader is at the bottom comes from the browser's own layout
  // pass, not from asking for one on every scroll event.
  useEffect(() => {
    const log = logRef.current;
    const end = endRef.current;
    if (!log || !end || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (seen) => {
        const last = seen.at(-1);
        if (!last) return;
        stick.current = last.isIntersecting;
        setAtBottom(last.isIntersecting);
      },
      { root: log, rootMargin: `0px 0px ${AT_BOTTOM_PX + LOG_PAD_PX}px 0px` },
    );
    io.observe(end);
    return () => io.disconnect();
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
    else if (before !== undefined && first !== before && lastOffset.current !== null && rowsRef.current) {
      const at = items.findIndex((i) => i.key === before);
      rows.getTotalSize(); // lays out the new rows, measured or guessed as the page now shows them
      const row = at >= 0 ? rows.measurementsCache[at] : undefined;
      if (!row) return;
      // The entry that was first keeps its distance from the view's top. Both
      // its old place (the list's top) and its new one come from the list's
      // own layout, which the page shows; the rows' top is read from the page
      // because the head above them may have changed with the page.
      const margin = rows.options.scrollMargin;
      el.scrollTop = rowsRef.current.offsetTop + (row.start - margin) + (lastOffset.current - margin);
      // The list corrects for rows measured later from its own idea of the
      // offset; until the scroll event reaches it that is still the old one,
      // and a correction from there would throw the reader back to the top.
      rows.scrollOffset = el.scrollTop;
      keptKey.current = before;
    }
  }, [first, items, rows]);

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

  // Agent entries about to scroll in are parsed while the page is idle: the
  // parse is the largest piece of mounting one, and on a scrolled frame it
  // competes with layout and paint.
  const ctx = props.who;
  const shownRows = rows.getVirtualItems();
  const firstShown = shownRows[0]?.index ?? 0;
  const lastShown = shownRows.at(-1)?.index ?? -1;
  const [ahead] = useState(() => new RenderAhead());
  useEffect(() => () => ahead.stop(), [ahead]);
  // held from the first render once loaded: setting it after mount would render the list again
  const [markdown, setMarkdown] = useState<MarkdownModule | null>(loadedMarkdown);
  useEffect(() => {
    if (markdown) return;
    let live = true;
    void loadMarkdown().then((m) => live && setMarkdown(m));
    return () => {
      live = false;
    };
  }, [markdown]);
  useEffect(() => {
    if (!markdown) return;
    const jobs: Array<() => void> = [];
    for (const i of nearestOutside(firstShown, lastShown, items.length, AHEAD_ROWS)) {
      const it = items[i];
      if (it?.kind === "agent") jobs.push(() => markdown.prepareMarkdown(it.text, ctx.host, entryName(ctx, it.key)));
    }
    ahead.plan(jobs);
  }, [ahead, markdown, firstShown, lastShown, items, ctx]);

  const noteSelection = () => {
    const sel = window.getSelection();
    const inside = !!sel && sel.rangeCount > 0 && !!logRef.current?.contains(sel.getRangeAt(0).commonAncestorContainer);
    props.onSelection(inside ? sel!.toString() : "");
  };

  // ctx is kept stable by the caller, so rows re-render only when their item changes
  const total = rows.getTotalSize();
  // the list renders on every scroll step; its own texts are looked up once
  const label = useMemo(
    () => ({
      loadOlder: t("chatView.loadOlder"),
      transcriptError: t("chatView.transcriptError"),
      connecting: t("chatView.connecting"),
      empty: t("chat.empty"),
      sent: t("chat.sent"),
      working: t("chatView.working"),
      jumpLatest: t("chatView.jumpLatest"),
    }),
    [t],
  );
  return (
    <ChatT.Provider value={t}>
      <div className="chat-log-wrap">
        <div className="chat-log" ref={logRef} onMouseUp={noteSelection} onKeyUp={noteSelection} data-testid="chat-log">
          <div className="chat-log-content" ref={contentRef}>
            {stream?.hasMore && (
              <button type="button" className="btn btn-ghost btn-sm chat-older" onClick={loadOlder}>
                {label.loadOlder}
              </button>
            )}
            {status === "error" && (
              <p className="field-error" role="alert">
                {label.transcriptError}
              </p>
            )}
            {items.length === 0 && props.echoes.length === 0 ? (
              <div className="chat-empty">
                <p className="chat-empty-title">{props.title}</p>
                <p className="muted">{status === "connecting" ? label.connecting : label.empty}</p>
              </div>
            ) : (
              <div className="chat-rows" ref={rowsRef} style={{ height: total }}>
                {/* the rows are placed in a box whose size never changes, so the list's
                    height changing as rows are measured does not lay them all out again;
                    it sits at the list's bottom and rows are placed up from there, so an
                    older entry measured as it comes into view above moves no row below it */}
                <div className="chat-rows-origin">
                  {shownRows.map((row) => (
                    <div key={row.key} className="chat-row" data-index={row.index} ref={rows.measureElement} style={{ top: row.start - rows.options.scrollMargin - total }}>
                      <TranscriptItem item={items[row.index]!} ctx={ctx} />
                    </div>
                  ))}
                </div>
              </div>
            )}
            {props.echoes.map((m) => (
              <div key={`echo-${m.id}`} className="msg msg-user" data-testid="local-echo">
                <div className="msg-bubble">{m.text}</div>
                <div className="msg-meta">{label.sent}</div>
              </div>
            ))}
            {props.working !== null && (
              <div className="chat-working" data-testid="working-line">
                <span className="chat-working-dot" aria-hidden />
                {props.working || label.working}
              </div>
            )}
            <PendingCards who={props.who} pending={props.pending} />
            <div className="chat-log-end" ref={endRef} aria-hidden />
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
            <IconArrowDown size={13} /> {label.jumpLatest}
          </button>
        )}
        <div className="sr-only" aria-live="polite" data-testid="chat-announce">
          {heard}
        </div>
      </div>
    </ChatT.Provider>
  );
}
