// Shows the previews the page asks for, over the center or beside it, and
// keeps the last few frames loaded while other previews or none are shown.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ApiError } from "../../api/client";
import { forwardPorts } from "../../api/forwards";
import { onPreviewRequest, type PreviewRequest } from "../../previews/previewRequests";
import { previewOrigin } from "../../previews/previewOrigin";
import { closePreview, planPreview, previewsState, showPreview } from "../../previews/previews";

import { Spinner } from "../common";
import { IconX } from "../icons";
import { DiffPreview } from "./DiffPreview";
import { FilePreview } from "./FilePreview";
import { FramePreview } from "./FramePreview";
import { PreviewToolbar, type ToolbarProps } from "./PreviewToolbar";
import "../../styles/preview.css";
import { getEmbedSplit, getSize, setEmbedSplit, setSize, SIZES } from "../../workspace/layoutPrefs";
import { useStore } from "../../storage/store";

/** Below this width the center and a preview do not both fit. */
const SPLIT_MIN_WIDTH = 900;

type Notice = { busy: boolean; text: string } | null;

function useWide(): boolean {
  const [wide, setWide] = useState(() => window.innerWidth >= SPLIT_MIN_WIDTH);
  useEffect(() => {
    const on = () => setWide(window.innerWidth >= SPLIT_MIN_WIDTH);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return wide;
}

export function PreviewHost(props: { convo: string; children: ReactNode }) {
  const { t } = useTranslation();
  const s = useStore(previewsState);
  const wide = useWide();
  const [notice, setNotice] = useState<Notice>(null);
  const [fraction, setFraction] = useState(() => getSize("embedSplitFraction"));
  const [dragging, setDragging] = useState(false);
  const hostRef = useRef<HTMLDivElement>(null);
  const paneRef = useRef<HTMLDivElement>(null);
  const escape = useRef<(() => boolean) | null>(null);
  const latestRequest = useRef(0);

  useEffect(() => {
    previewsState.set((x) => ({ ...x, split: getEmbedSplit() }));
  }, []);

  useEffect(
    () =>
      onPreviewRequest(async (req: PreviewRequest) => {
        const n = ++latestRequest.current;
        const daemonOrigin = await previewOrigin();
        if (n !== latestRequest.current) return;
        const plan = planPreview(req, location.origin, daemonOrigin);
        if (!plan) {
          setNotice({ busy: false, text: t("preview.badAddress") });
          return;
        }
        if (plan.forward.length === 0) {
          setNotice(null);
          previewsState.set((x) => showPreview(x, plan.preview));
          return;
        }
        setNotice({ busy: true, text: t("preview.forwarding", { port: plan.forward.join(", "), host: req.host }) });
        forwardPorts(req.host, plan.forward).then(
          () => {
            if (n !== latestRequest.current) return;
            setNotice(null);
            previewsState.set((x) => showPreview(x, plan.preview));
          },
          (e: unknown) => {
            if (n !== latestRequest.current) return;
            const why = e instanceof ApiError && e.kind !== "unreachable" ? e.detail || t("errors.status", { status: e.status }) : t("errors.unreachable");
            setNotice({ busy: false, text: t("preview.forwardFailed", { error: why }) });
          },
        );
      }),
    [t],
  );

  const current = s.current;
  const split = s.split && wide;
  const close = () => previewsState.set(closePreview);

  // Escape first ends a pick or a comment, then closes; beside the center
  // only while the preview has the focus, so the terminal keeps its Escape.
  useEffect(() => {
    if (!current) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      const inside = paneRef.current?.contains(e.target as Node) ?? false;
      if (split && !inside) return;
      if (escape.current?.()) return;
      close();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [current, split]);

  const toolbar: ToolbarProps = {
    split,
    canSplit: wide,
    onSplit: (on) => {
      setEmbedSplit(on);
      previewsState.set((x) => ({ ...x, split: on }));
    },
    onClose: close,
  };

  const resizeTo = (clientX: number) => {
    const box = hostRef.current?.getBoundingClientRect();
    if (!box || box.width === 0) return;
    const [, min, max] = SIZES.embedSplitFraction;
    setFraction(Math.min(max, Math.max(min, (box.right - clientX) / box.width)));
  };

  const mode = current ? (split ? "split" : "over") : "closed";
  return (
    <div
      className="preview-host"
      ref={hostRef}
      data-preview={mode}
      data-dragging={dragging || undefined}
      style={{ ["--preview-fraction" as string]: String(fraction) }}
    >
      <div className="preview-under" inert={mode === "over"}>
        {props.children}
      </div>
      {mode === "split" && (
        <div
          className="preview-divider"
          role="separator"
          aria-orientation="vertical"
          aria-label={t("preview.divider")}
          aria-valuemin={20}
          aria-valuemax={80}
          aria-valuenow={Math.round((1 - fraction) * 100)}
          tabIndex={0}
          onPointerDown={(e) => {
            e.currentTarget.setPointerCapture(e.pointerId);
            setDragging(true);
          }}
          onPointerMove={(e) => dragging && resizeTo(e.clientX)}
          onPointerUp={(e) => {
            e.currentTarget.releasePointerCapture(e.pointerId);
            setDragging(false);
            setSize("embedSplitFraction", fraction);
          }}
          onKeyDown={(e) => {
            const step = e.key === "ArrowLeft" ? 0.05 : e.key === "ArrowRight" ? -0.05 : 0;
            if (step === 0) return;
            e.preventDefault();
            const [, min, max] = SIZES.embedSplitFraction;
            const next = Math.min(max, Math.max(min, fraction + step));
            setFraction(next);
            setSize("embedSplitFraction", next);
          }}
        />
      )}
      <div className="preview-pane" ref={paneRef} hidden={!current} role="region" aria-label={t("preview.label")}>
        {notice && current && <NoticeBar notice={notice} onDismiss={() => setNotice(null)} />}
        {s.loaded.map((p) => (
          <FramePreview key={p.id} preview={p} shown={current?.id === p.id} convo={props.convo} toolbar={toolbar} escape={escape} />
        ))}
        {current?.kind === "file" && <FilePreview key={current.id} preview={current} toolbar={toolbar} />}
        {current?.kind === "diff" && (
          <div className="preview-view" key={current.id}>
            <PreviewToolbar {...toolbar} title={current.title} address={current.target} />
            <div className="preview-stage preview-diff">
              <DiffPreview host={current.host} path={current.target} />
            </div>
          </div>
        )}
      </div>
      {notice && !current && <NoticeBar notice={notice} floating onDismiss={() => setNotice(null)} />}
    </div>
  );
}

function NoticeBar({ notice, floating, onDismiss }: { notice: NonNullable<Notice>; floating?: boolean; onDismiss: () => void }) {
  const { t } = useTranslation();
  return (
    <div className={`preview-notice${floating ? " floating" : ""}${notice.busy ? "" : " failed"}`} role={notice.busy ? "status" : "alert"}>
      {notice.busy && <Spinner />}
      <span>{notice.text}</span>
      {!notice.busy && (
        <button type="button" className="btn btn-ghost btn-icon" aria-label={t("common.dismiss")} onClick={onDismiss}>
          <IconX size={12} />
        </button>
      )}
    </div>
  );
}
