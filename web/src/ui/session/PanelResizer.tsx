// The draggable edge of the sidebar or the right panel. It shows the new
// width while it moves and stores it when the drag ends; arrows, Home and
// End resize from the keyboard, a double click goes back to the default.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { SIZES } from "../../workspace/layoutPrefs";
import { defaultWidth, widthAfterKey, widthAtPointer, type ResizablePanel } from "../../workspace/panelResize";

interface Props {
  panel: ResizablePanel;
  /** The width shown now. */
  width: number;
  overlay?: boolean;
  onResize(width: number, store: boolean): void;
}

export function PanelResizer({ panel, width, overlay, onResize }: Props) {
  const { t } = useTranslation();
  const [dragging, setDragging] = useState(false);
  const last = useRef(width);
  const [, min, max] = SIZES[panel];
  const move = (clientX: number, el: HTMLElement) => {
    const box = el.offsetParent?.getBoundingClientRect();
    if (!box) return;
    last.current = widthAtPointer(panel, clientX, box);
    onResize(last.current, false);
  };
  const label = t(panel === "sidebarWidth" ? "sidebar.resize" : "rail.resize");
  // A landmark of its own that takes no box: every control of the page lies
  // in a landmark, and the edge keeps its place over the panels.
  return (
    <div role="region" aria-label={label} className="panel-resizer-region">
    <div
      className="panel-resizer"
      data-panel={panel === "sidebarWidth" ? "sidebar" : "rail"}
      data-overlay={overlay || undefined}
      data-dragging={dragging || undefined}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={width}
      tabIndex={0}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.currentTarget.setPointerCapture(e.pointerId);
        last.current = width;
        setDragging(true);
      }}
      onPointerMove={(e) => dragging && move(e.clientX, e.currentTarget)}
      onPointerUp={(e) => {
        if (!dragging) return;
        e.currentTarget.releasePointerCapture(e.pointerId);
        setDragging(false);
        onResize(last.current, true);
      }}
      onPointerCancel={() => {
        if (!dragging) return;
        setDragging(false);
        onResize(last.current, true);
      }}
      onDoubleClick={() => onResize(defaultWidth(panel), true)}
      onKeyDown={(e) => {
        const next = widthAfterKey(panel, width, e.key, e.shiftKey);
        if (next === null) return;
        e.preventDefault();
        onResize(next, true);
      }}
    />
    </div>
  );
}
