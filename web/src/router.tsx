import { createBrowserHistory, createRootRoute, createRoute, createRouter, Outlet } from "@tanstack/react-router";
import { ConnectPage } from "./ui/connect/ConnectPage";
import { NotFound } from "./ui/NotFound";
import { NarrowNotice } from "./ui/NarrowNotice";
import { DesktopUpdated } from "./ui/DesktopUpdated";
import { useDesktopMenu } from "./ui/session/useDesktopMenu";
import { parseSessionSearch } from "./hosts/route";
import { installNavHistory, seedHistoryPosition } from "./hosts/navHistory";
import { navTabs } from "./hosts/hosts";

function Root() {
  useDesktopMenu();
  return (
    <>
      <NarrowNotice />
      <DesktopUpdated />
      <div className="app-root">
        <Outlet />
      </div>
    </>
  );
}

const rootRoute = createRootRoute({
  component: Root,
  notFoundComponent: NotFound,
});

const connectRoute = createRoute({ getParentRoute: () => rootRoute, path: "/", component: ConnectPage });

export const sessionRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/session/$paneId",
  validateSearch: (raw: Record<string, unknown>) => parseSessionSearch(raw),
}).lazy(() => import("./ui/session/lazy").then((m) => m.Route));

const routeTree = rootRoute.addChildren([connectRoute, sessionRoute]);

/** Search values stay plain text (no JSON coercion of ids like "12"). */
function parseSearch(search: string): Record<string, unknown> {
  const out: Record<string, string> = {};
  for (const [k, v] of new URLSearchParams(search)) if (!(k in out)) out[k] = v;
  return out;
}

function stringifySearch(search: Record<string, unknown>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(search)) if (typeof v === "string" && v !== "") q.set(k, v);
  const s = q.toString();
  return s ? `?${s}` : "";
}

const freshDocument = seedHistoryPosition();

export const router = createRouter({
  history: createBrowserHistory(),
  routeTree,
  parseSearch,
  stringifySearch,
  scrollRestoration: ({ location }) => !location.pathname.startsWith("/session/"),
  defaultPreload: false,
});

installNavHistory(router.history, navTabs, freshDocument);

declare module "@tanstack/react-router" {
  interface Register {
    router: typeof router;
  }
}
