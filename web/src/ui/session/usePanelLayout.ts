// The session page's panels: stored preferences, the viewport's width and
// the layout that follows from them.
import { useEffect, useState } from "react";
import { panelLayout, railShown, toggleRail, type PanelLayout } from "../../workspace/layout";
import { getRailCollapsed, getSidebarHidden, getSize, setRailCollapsed, setSidebarHidden, setSize } from "../../workspace/layoutPrefs";
import type { ResizablePanel } from "../../workspace/panelResize";

function useViewportWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setWidth(window.innerWidth);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return width;
}

export interface PanelControls {
  layout: PanelLayout;
  sidebarHidden: boolean;
  railShown: boolean;
  toggleSidebar(): void;
  toggleRail(): void;
  closeRailOverlay(): void;
  /** Shows a new width at once; `store` also keeps it for the next visit. */
  resize(panel: ResizablePanel, width: number, store: boolean): void;
}

export function usePanelLayout(): PanelControls {
  const width = useViewportWidth();
  const [stored, setStored] = useState(() => ({ sidebarWidth: getSize("sidebarWidth"), railWidth: getSize("railWidth") }));
  const [sidebarHidden, setHidden] = useState(getSidebarHidden);
  const [railCollapsed, setCollapsed] = useState(getRailCollapsed);
  const [railOpened, setOpened] = useState(false);
  const layout = panelLayout({ width, ...stored, sidebarHidden, railCollapsed, railOpened });

  // an overlay opened for lack of room is not kept once there is room
  useEffect(() => {
    if (layout.rail === "docked" && railOpened) setOpened(false);
  }, [layout.rail, railOpened]);

  return {
    layout,
    sidebarHidden,
    railShown: railShown(layout.rail),
    toggleSidebar() {
      setSidebarHidden(!sidebarHidden);
      setHidden(!sidebarHidden);
    },
    toggleRail() {
      const next = toggleRail(layout.rail);
      if (next.collapsed !== railCollapsed) {
        setRailCollapsed(next.collapsed);
        setCollapsed(next.collapsed);
      }
      setOpened(next.opened);
    },
    closeRailOverlay() {
      setOpened(false);
    },
    resize(panel, width, store) {
      setStored((s) => (s[panel] === width ? s : { ...s, [panel]: width }));
      if (store) setSize(panel, width);
    },
  };
}
