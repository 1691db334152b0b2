// A web page or simulator in a frame, with comments on its elements: the
// user picks an element, writes a comment, and it becomes a quote in the
// composer; numbered markers follow the elements in the frame.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MutableRefObject } from "react";
import { useTranslation } from "react-i18next";
import { readStoredQuotes } from "../../chat/conversations";
import { appendQuote, onQuotesChanged } from "../../chat/quoteFeed";
import { newQuoteId, type Quote } from "../../chat/quotes";
import {
  applyFrameMessage,
  configureMessage,
  DRAFT_ID,
  frameLoading,
  INITIAL_STATE,
  parseFrameMessage,
  pingMessage,
  revealMessage,
  type PreviewState,
} from "../../previews/previewComments";
import { injectFrameScript } from "../../previews/previewFrameScript";
import { previewQuoteText } from "../../chat/previewQuote";
import { pageComments, type Preview } from "../../previews/previews";
import { isMacPlatform } from "../../desktop/tabKeys";
import { IconRefresh } from "../icons";
import { IconExternal, IconPick } from "./previewIcons";
import { PreviewToolbar, type ToolbarProps } from "./PreviewToolbar";

/** What a page served by a host's daemon may do in its frame: everything but navigate the app's page. */
const DAEMON_PAGE_SANDBOX = "allow-scripts allow-same-origin allow-forms allow-modals allow-downloads allow-popups allow-popups-to-escape-sandbox";

/** The frame's window when it is of our own origin, else null. */
function sameOriginWindow(frame: HTMLIFrameElement | null): Window | null {
  try {
    const w = frame?.contentWindow ?? null;
    return w && w.document ? w : null;
  } catch {
    return null;
  }
}

export function FramePreview(props: {
  preview: Preview;
  shown: boolean;
  convo: string;
  toolbar: ToolbarProps;
  /** Set while shown: Escape asks it first (answers whether it used the key). */
  escape: MutableRefObject<(() => boolean) | null>;
}) {
  const { t } = useTranslation();
  const { preview, convo } = props;
  const frame = useRef<HTMLIFrameElement>(null);
  const [state, setState] = useState<PreviewState>(INITIAL_STATE);
  const [text, setText] = useState("");
  const [quotes, setQuotes] = useState<Quote[]>(() => readStoredQuotes(convo));
  const [listOpen, setListOpen] = useState(false);
  const [reloads, setReloads] = useState(0);
  const latest = useRef({ state, onClose: props.toolbar.onClose });
  latest.current = { state, onClose: props.toolbar.onClose };

  useEffect(() => {
    setQuotes(readStoredQuotes(convo));
    return onQuotesChanged(convo, setQuotes);
  }, [convo]);

  useEffect(() => {
    const onMessage = (ev: MessageEvent) => {
      const m = parseFrameMessage(ev, frame.current?.contentWindow);
      if (m) setState((s) => applyFrameMessage(s, m));
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, []);

  const comments = useMemo(() => pageComments(quotes, state.pageUrl), [quotes, state.pageUrl]);
  const post = (msg: unknown) => frame.current?.contentWindow?.postMessage(msg, "*");

  useEffect(() => {
    if (state.ready) post(configureMessage(state.picking, comments.map((c) => c.anchor), state.draft));
  }, [state.ready, state.picking, state.draft, comments]);

  const cancelDraft = () => {
    setState((s) => ({ ...s, draft: null }));
    setText("");
  };

  useEffect(() => {
    if (!props.shown) return;
    props.escape.current = () => {
      const s = latest.current.state;
      if (s.draft) cancelDraft();
      else if (s.picking) setState((x) => ({ ...x, picking: false }));
      else return false;
      return true;
    };
    return () => {
      props.escape.current = null;
    };
  }, [props.shown, props.escape]);

  const onLoad = () => {
    setState(frameLoading);
    const win = sameOriginWindow(frame.current);
    if (win) {
      injectFrameScript(win);
      // keys typed in a frame of our own never reach the page's listener
      win.document.addEventListener("keydown", (e) => {
        const s = latest.current.state;
        if (e.key === "Escape" && !s.picking && !s.draft) latest.current.onClose();
      });
    }
    post(pingMessage());
  };

  const save = () => {
    const d = state.draft;
    if (!d) return;
    appendQuote(convo, {
      id: newQuoteId(),
      quote: previewQuoteText(d),
      comment: text.trim(),
      preview: {
        embedUrl: preview.url,
        pageUrl: d.pageUrl,
        selector: d.selector,
        offsetX: d.offsetX,
        offsetY: d.offsetY,
        element: d.element,
        ...(d.source ? { source: d.source } : {}),
      },
    });
    cancelDraft();
  };

  const onDraftKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const primary = isMacPlatform() ? e.metaKey : e.ctrlKey;
    if (e.key === "Enter" && primary) {
      e.preventDefault();
      save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      cancelDraft();
    }
  };

  const draftPin = state.pins[DRAFT_ID];
  const draftAt = state.draft ? (draftPin?.visible ? { x: draftPin.x!, y: draftPin.y! } : { x: state.draft.x, y: state.draft.y }) : null;
  const box = frame.current?.getBoundingClientRect();
  const popLeft = draftAt ? Math.max(8, Math.min(draftAt.x + 14, (box?.width ?? 800) - 316)) : 0;
  const popTop = draftAt ? Math.max(8, Math.min(draftAt.y + 14, (box?.height ?? 600) - 190)) : 0;
  const primaryKey = isMacPlatform() ? "⌘" : "Ctrl";

  return (
    <div className="preview-view" hidden={!props.shown} data-preview-id={preview.id}>
      <PreviewToolbar {...props.toolbar} title={preview.title} address={preview.url}>
        <button
          type="button"
          className={`btn btn-ghost btn-icon${state.picking ? " on" : ""}`}
          aria-pressed={state.picking}
          disabled={!state.ready}
          title={state.ready ? t("preview.pick") : t("preview.pickUnavailable")}
          aria-label={t("preview.pick")}
          onClick={() => setState((s) => ({ ...s, picking: !s.picking }))}
        >
          <IconPick />
        </button>
        {comments.length > 0 && (
          <div className="preview-comments-menu">
            <button type="button" className="btn btn-ghost btn-sm" aria-expanded={listOpen} onClick={() => setListOpen((o) => !o)}>
              {t("preview.comments", { n: comments.length })}
            </button>
            {listOpen && (
              <ul className="preview-comment-list" role="list">
                {comments.map((c) => (
                  <li key={c.quote.id}>
                    <button
                      type="button"
                      onClick={() => {
                        post(revealMessage(c.anchor.selector));
                        setListOpen(false);
                      }}
                    >
                      <span className="preview-marker-n">{c.n}</span>
                      <span className="preview-comment-text">{c.quote.comment || c.quote.preview?.element || c.anchor.selector}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
        <button type="button" className="btn btn-ghost btn-icon" title={t("preview.reload")} aria-label={t("preview.reload")} onClick={() => setReloads((n) => n + 1)}>
          <IconRefresh />
        </button>
        <a className="btn btn-ghost btn-icon" href={preview.url} target="_blank" rel="noopener noreferrer" title={t("preview.openInBrowser")} aria-label={t("preview.openInBrowser")}>
          <IconExternal />
        </a>
      </PreviewToolbar>
      {state.picking && !state.draft && <div className="preview-hint" role="status">{t("preview.pickHint")}</div>}
      <div className="preview-stage">
        <iframe
          key={reloads}
          ref={frame}
          className="preview-frame"
          src={preview.url}
          title={preview.title}
          referrerPolicy="no-referrer"
          // a daemon's page keeps its own origin but may not move the app's page
          sandbox={preview.daemonPage ? DAEMON_PAGE_SANDBOX : undefined}
          onLoad={onLoad}
        />
        <div className="preview-markers" aria-hidden={comments.length === 0}>
          {comments.map((c) => {
            const pin = state.pins[c.quote.id];
            if (!pin?.visible) return null;
            return (
              <button
                key={c.quote.id}
                type="button"
                className="preview-marker"
                data-testid="preview-marker"
                style={{ left: pin.x, top: pin.y }}
                title={c.quote.comment || c.quote.preview?.element}
                aria-label={t("preview.marker", { n: c.n })}
                onClick={() => post(revealMessage(c.anchor.selector))}
              >
                {c.n}
              </button>
            );
          })}
          {draftAt && <span className="preview-marker draft" style={{ left: draftAt.x, top: draftAt.y }} />}
        </div>
        {state.draft && (
          <form
            className="preview-draft"
            style={{ left: popLeft, top: popTop }}
            aria-label={t("preview.commentOn", { element: state.draft.element })}
            onSubmit={(e) => {
              e.preventDefault();
              save();
            }}
          >
            <div className="preview-draft-element">{state.draft.element}</div>
            <textarea
              autoFocus
              value={text}
              rows={3}
              placeholder={t("preview.commentPlaceholder")}
              aria-label={t("preview.commentLabel")}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={onDraftKey}
            />
            <div className="preview-draft-actions">
              <span className="preview-draft-hint">{t("preview.saveHint", { key: primaryKey })}</span>
              <button type="button" className="btn btn-ghost btn-sm" onClick={cancelDraft}>
                {t("common.cancel")}
              </button>
              <button type="submit" className="btn btn-primary btn-sm">
                {t("preview.addComment")}
              </button>
            </div>
          </form>
        )}
      </div>
    </div>
  );
}
