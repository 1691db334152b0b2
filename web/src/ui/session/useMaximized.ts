// Maximize gives the center the whole page for a while: both side panels go
// without touching their stored preferences, and showing either restores.
import { useState } from "react";
import type { PanelControls } from "./usePanelLayout";

export interface MaximizeControls extends PanelControls {
  maximized: boolean;
  toggleMaximize(): void;
}

export function useMaximized(panels: PanelControls): MaximizeControls {
  const [maximized, setMaximized] = useState(false);
  if (!maximized) return { ...panels, maximized, toggleMaximize: () => setMaximized(true) };
  return {
    ...panels,
    sidebarHidden: true,
    railShown: false,
    maximized,
    toggleMaximize: () => setMaximized(false),
    toggleSidebar: () => setMaximized(false),
    toggleRail: () => setMaximized(false),
  };
}
