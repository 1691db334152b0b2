// The terminal in the center: header with status and reconnect, the
// emulator, the upload notice and the scroll-to-bottom button. Everything
// about the stream lives in src/terminal.
import { useEffect, useReducer, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Attachment, TermStatus } from "../../terminal/attachment";
import { focusAfter, isCopyKey, isLeaveKey, isPageChord, terminalKey, typedText } from "../../terminal/keys";
import { copyPlainText, installCopyRedirect } from "../../terminal/copy";
import { showContextMenu } from "../../terminal/contextMenu";
import { wheelRoute } from "../../terminal/wheel";
import { actionOfChord, chordFromKey, type KeyEventLike } from "../../desktop/chords";
import { clipboardMayHaveFiles, filesOfPaste, isControlV, pasteShouldRead, readClipboardFiles } from "../../desktop/pasteFiles";
import { chordsNow } from "../../desktop/shortcutStore";
import { installTerminalLifecycle, terminals, viewOf } from "../../terminal/service";
import { atPathPaste } from "../../terminal/shellEscape";
import { attachmentKey, type AttachTarget } from "../../terminal/target";
import { isMacPlatform } from "../../desktop/tabKeys";
import { IconTerminal } from "../icons";
import "../../styles/terminal.css";

const FILE_DRAG = "application/x-zorvi-file";

function isToggleViewKey(e: KeyEventLike, mac: boolean): boolean {
  const c = chordFromKey(e, mac);
  return !!c && actionOfChord(c, chordsNow()) === "toggleView";
}

export function TerminalView(props: {
  target: AttachTarget;
  label: string;
  /** Copy mode of the focused pane, from the event stream. */
  copyMode?: { on: boolean; position: number };
}) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const [att, setAtt] = useState<Attachment | null>(null);
  const [failed, setFailed] = useState(false);
  const [reconnects, setReconnects] = useState(0);
  // only the run that follows a press of Reconnect replaces the parked terminal
  const reconnectsUsed = useRef(0);
  const [wheelHint, setWheelHint] = useState(false);
  // keys that reach the box before its terminal exists
  const early = useRef("");
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const [dragging, setDragging] = useState(false);
  const key = attachmentKey(props.target);
  const targetRef = useRef(props.target);
  targetRef.current = props.target;

  useEffect(() => installTerminalLifecycle(), []);

  // page hide disposed the terminal: back on screen, attach again
  useEffect(() => {
    const onShow = () => {
      if (document.visibilityState === "visible" && att?.disposed) setReconnects((n) => n + 1);
    };
    document.addEventListener("visibilitychange", onShow);
    return () => document.removeEventListener("visibilitychange", onShow);
  }, [att]);

  // one attachment per key; off screen it is parked, not closed
  useEffect(() => {
    let live = true;
    let held: Attachment | null = null;
    setFailed(false);
    setAtt(null);
    const reconnect = reconnects !== reconnectsUsed.current;
    reconnectsUsed.current = reconnects;
    terminals.acquire(targetRef.current, { reconnect }).then(
      (a) => {
        if (!live) return terminals.release(a);
        held = a;
        setAtt(a);
      },
      () => live && setFailed(true),
    );
    return () => {
      live = false;
      if (held) {
        viewOf(held).element.remove();
        terminals.release(held);
      }
    };
  }, [key, reconnects]);

  // the emulator goes into this view's box and follows its size
  useEffect(() => {
    if (!att || !box.current) return;
    const view = viewOf(att);
    view.mount(box.current);
    const off = att.subscribe(rerender);
    // the stream may have opened before this view listened
    rerender();
    view.onInput((d) => att.fromTerminal(d));
    const mac = isMacPlatform();
    const copy = () => copyPlainText(view.selection(), () => view.focus());
    view.term.attachCustomKeyEventHandler((e) => {
      if (isLeaveKey(e)) {
        e.preventDefault();
        if (e.type === "keydown") focusAfter(box.current ?? view.element)?.focus();
        return false;
      }
      if (isCopyKey(e, mac, view.selection() !== "")) {
        e.preventDefault();
        if (copy() && !e.shiftKey) view.clearSelection();
        return false;
      }
      // the page's chords: left to the page's own key handlers
      if (isPageChord(e, mac) && e.code !== "KeyV") return false;
      if (e.type === "keydown" && isControlV(e)) {
        // elsewhere Control+V is the browser's paste, which the paste handler below sees
        if (!mac) return false;
        // on macOS it is the terminal's ^V, unless a remote host can take the clipboard's files
        if (targetRef.current.host === "" || !clipboardMayHaveFiles()) return true;
        e.preventDefault();
        void readClipboardFiles().then((files) => (files.length > 0 ? att.pasteFiles(files) : att.input("\x16")));
        return false;
      }
      const d = terminalKey(e, mac, (k) => isToggleViewKey(k, mac));
      if (d.kind === "pass") return true;
      if (e.type === "keydown") e.preventDefault();
      if (d.kind === "send") att.input(d.data);
      return false;
    });
    let timer: ReturnType<typeof setTimeout> | null = null;
    const ro = new ResizeObserver(() => {
      if (timer) clearTimeout(timer);
      // panels resized by dragging: wait until the drag settles
      timer = setTimeout(() => att.sendResize(), 80);
    });
    ro.observe(box.current);
    att.sendResize();
    view.applyTheme();
    let hintTimer: ReturnType<typeof setTimeout> | null = null;
    const wheel = (e: WheelEvent) => {
      const route = wheelRoute({ tracksMouse: view.tracksMouse(), herdrControl: att.herdrControl, altScreen: view.altScreen() });
      if (route === "program" || route === "emulator") return;
      e.preventDefault();
      e.stopPropagation();
      if (route === "herdr") att.wheel(e.deltaY, e.deltaMode as 0 | 1 | 2, view.rowHeight());
      else if (att.target.mux === "tmux" && !att.tmuxControl) {
        setWheelHint(true);
        if (hintTimer) clearTimeout(hintTimer);
        hintTimer = setTimeout(() => setWheelHint(false), 6_000);
      }
    };
    const el = view.element;
    el.addEventListener("wheel", wheel, { passive: false, capture: true });
    const offCopy = installCopyRedirect(view);
    const menu = (e: MouseEvent) => {
      e.preventDefault();
      const text = view.selection();
      showContextMenu(e.clientX, e.clientY, [
        { label: t("terminal.copy"), disabled: text === "", run: () => void copyPlainText(text, () => view.focus()) },
        {
          label: t("terminal.paste"),
          run: () => {
            view.focus();
            att.pasteWhenRead(navigator.clipboard?.readText() ?? Promise.resolve(""), view.term.modes.bracketedPasteMode);
          },
        },
      ]);
    };
    el.addEventListener("contextmenu", menu);
    if (early.current !== "") {
      att.input(early.current);
      early.current = "";
      view.focus();
    }
    return () => {
      off();
      ro.disconnect();
      offCopy();
      el.removeEventListener("wheel", wheel, { capture: true });
      el.removeEventListener("contextmenu", menu);
      if (timer) clearTimeout(timer);
      if (hintTimer) clearTimeout(hintTimer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [att]);

  // a new pane of the same attachment (control mode)
  useEffect(() => {
    if (att && props.target.streamPane) att.selectPane(props.target.streamPane);
  }, [att, props.target.streamPane]);

  const status: TermStatus = failed ? "error" : att?.status ?? "connecting";
  const notice = att?.notice ?? null;
  const showBottom = !!att && !!props.copyMode && att.showsScrollToBottom(props.copyMode.on);
  const down = status === "closed" || status === "error";

  // a key on the box itself (clicked before its terminal was there) still reaches the terminal
  const onBoxKey = (e: React.KeyboardEvent) => {
    if (e.target !== box.current) return;
    const text = typedText(e.nativeEvent);
    if (text === null) return;
    e.preventDefault();
    if (!att) {
      early.current += text;
      return;
    }
    att.input(text);
    viewOf(att).focus();
  };

  const onDrop = (e: React.DragEvent) => {
    setDragging(false);
    if (!att) return;
    const path = e.dataTransfer.getData(FILE_DRAG);
    if (path) {
      e.preventDefault();
      att.input(atPathPaste(path));
      att.term.focus();
      return;
    }
    if (e.dataTransfer.files.length > 0) {
      e.preventDefault();
      void att.pasteFiles([...e.dataTransfer.files]);
    }
  };
  const isFileDrag = (e: React.DragEvent) => [...e.dataTransfer.types].some((x) => x === "Files" || x === FILE_DRAG);

  return (
    <div className="terminal-slot" data-testid="terminal-slot" data-status={status}>
      <div className="terminal-chrome">
        <span className={`dot dot-term-${status}`} aria-hidden="true" />
        <IconTerminal size={14} />
        <span className="terminal-label">{props.label}</span>
        <span className="terminal-status" data-testid="terminal-status">{t(`terminal.status.${status}`)}</span>
        <button type="button" className="btn btn-ghost btn-sm" data-testid="terminal-reconnect" onClick={() => setReconnects((n) => n + 1)}>
          {t("terminal.reconnect")}
        </button>
      </div>
      <div
        className={`terminal-box${dragging ? " terminal-drop" : ""}`}
        ref={box}
        tabIndex={-1}
        onKeyDown={onBoxKey}
        aria-description={t("terminal.leaveKey")}
        data-testid="terminal"
        onPasteCapture={(e) => {
          const carried = [...e.clipboardData.files];
          const text = e.clipboardData.getData("text/plain");
          if (!att || (carried.length === 0 && !pasteShouldRead(text !== ""))) return;
          e.preventDefault();
          e.stopPropagation();
          void filesOfPaste(carried, text !== "").then((files) => (files.length > 0 ? att.pasteFiles(files) : text && viewOf(att).term.paste(text)));
        }}
        onDragOver={(e) => {
          if (!isFileDrag(e)) return;
          e.preventDefault();
          setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={onDrop}
      />
      {notice && (
        <div className="terminal-notice" role="status" data-testid="upload-notice" onClick={() => att?.dismissNotice()}>
          {notice.running > 0 && <div>{t("terminal.uploading", { count: notice.running })}</div>}
          {notice.failures.map((f) => (
            <div key={f} className="terminal-notice-error">{f}</div>
          ))}
          {notice.paneChanged && <div>{t("terminal.paneChanged")}</div>}
        </div>
      )}
      {down && att && (
        <div className="terminal-down" data-testid="terminal-down">
          <div className="terminal-down-card" role="alert">
            <div className="terminal-down-title">{t("terminal.linkDown")}</div>
            {att.closeReason !== "" && <div className="terminal-down-reason">{att.closeReason}</div>}
            {att.unsent > 0 && (
              <div className="terminal-down-unsent" data-testid="terminal-unsent">
                {t("terminal.unsent", { count: att.unsent })}
              </div>
            )}
            <button type="button" className="btn btn-sm" onClick={() => setReconnects((n) => n + 1)}>
              {t("terminal.reconnect")}
            </button>
          </div>
        </div>
      )}
      {wheelHint && (
        <div className="terminal-hint" role="status" data-testid="terminal-wheel-hint" onClick={() => setWheelHint(false)}>
          {t("terminal.wheelHint")}
        </div>
      )}
      {showBottom && (
        <button type="button" className="btn btn-sm terminal-bottom" onClick={() => att!.scrollToBottom(props.copyMode!.position)}>
          {t("terminal.scrollBottom")}
        </button>
      )}
    </div>
  );
}

