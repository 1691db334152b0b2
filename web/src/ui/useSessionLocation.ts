// The session page's pane, search and full location, read from the router's
// location as soon as it changes rather than from the route's match, which
// commits later: a host tab switch sets the host and pushes the tab's location
// in one task, so the page renders once with both, never the new host with the
// old location.
import { useMemo, useRef } from "react";
import { useLocation } from "@tanstack/react-router";
import { parseSessionSearch, sessionPaneId, type SessionSearch } from "../hosts/route";

export interface SessionLocation {
  paneId: string;
  search: SessionSearch;
  href: string;
}

export function useSessionLocation(): SessionLocation {
  const location = useLocation();
  const here = useMemo(() => {
    const paneId = sessionPaneId(location.pathname);
    return paneId === null ? null : { paneId, search: parseSessionSearch(location.search as Record<string, unknown>), href: location.href };
  }, [location]);
  // leaving for another route: the page keeps its last location until it unmounts
  const last = useRef<SessionLocation | null>(here);
  if (here) last.current = here;
  return here ?? last.current ?? { paneId: "main", search: { view: "chat" }, href: location.href };
}
