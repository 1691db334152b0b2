// The terminal in the center: header with status and reconnect, the
// emulator, the upload notice and the scroll-to-bottom button. Everything
// about the stream lives in src/terminal.
import { useEffect, useReducer, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Attachment, TermStatus } from "../../terminal/attachment";
import { terminalKey } from "../../terminal/keys";
import { actionOfChord, chordFromKey, type KeyEventLike } from "../../desktop/chords";
import { readShellClipboardFiles } from "../../desktop/clipboardFiles";
import { filesOfPaste, isControlV, shellMayHaveFiles } from "../../desktop/pasteFiles";
import { chordsNow } from "../../desktop/shortcutStore";
import { installTerminalLifecycle, terminals, viewOf } from "../../terminal/service";
import { atPathPaste } from "../../terminal/shellEscape";
import { attachmentKey, type AttachTarget } from "../../terminal/target";
import { isMacPlatform } from "../../lib/tabKeys";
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
    terminals.acquire(targetRef.current, { reconnect: reconnects > 0 }).then(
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
    view.onInput((d) => att.input(d));
    const mac = isMacPlatform();
    view.term.attachCustomKeyEventHandler((e) => {
      if (e.type === "keydown" && isControlV(e)) {
        // elsewhere Control+V is the browser's paste, which the paste handler below sees
        if (!mac) return false;
        // on macOS it is the terminal's ^V, unless a remote host can take the clipboard's files
        if (targetRef.current.host === "" || !shellMayHaveFiles()) return true;
        e.preventDefault();
        void readShellClipboardFiles().then((files) => (files.length > 0 ? att.pasteFiles(files) : att.input("\x16")));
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
    const theme = new MutationObserver(() => {
      const c = view.applyTheme();
      att.themeChanged(c.mode, { fg: c.fg, bg: c.bg });
    });
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "style"] });
    const wheel = (e: WheelEvent) => {
      if (view.tracksMouse()) return;
      if (att.wheel(e.deltaY, e.deltaMode as 0 | 1 | 2, view.rowHeight())) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    const el = view.element;
    el.addEventListener("wheel", wheel, { passive: false, capture: true });
    return () => {
      off();
      ro.disconnect();
      theme.disconnect();
      el.removeEventListener("wheel", wheel, { capture: true });
      if (timer) clearTimeout(timer);
    };
  }, [att]);

  // a new pane of the same attachment (control mode)
  useEffect(() => {
    if (att && props.target.streamPane) att.selectPane(props.target.streamPane);
  }, [att, props.target.streamPane]);

  const status: TermStatus = failed ? "error" : att?.status ?? "connecting";
  const notice = att?.notice ?? null;
  const showBottom = !!att && !!props.copyMode && att.showsScrollToBottom(props.copyMode.on);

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
        data-testid="terminal"
        onPasteCapture={(e) => {
          const carried = [...e.clipboardData.files];
          if (!att || (carried.length === 0 && !shellMayHaveFiles())) return;
          e.preventDefault();
          e.stopPropagation();
          const text = e.clipboardData.getData("text/plain");
          void filesOfPaste(carried).then((files) => (files.length > 0 ? att.pasteFiles(files) : text && viewOf(att).term.paste(text)));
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
      {showBottom && (
        <button type="button" className="btn btn-sm terminal-bottom" onClick={() => att!.scrollToBottom(props.copyMode!.position)}>
          {t("terminal.scrollBottom")}
        </button>
      )}
    </div>
  );
}

