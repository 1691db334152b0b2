// "/session/$paneId": the frame around terminal, chat and right panel.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useNavigate, useRouter } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { listMuxes, type MuxChoice } from "../../api/routes";
import { checkVersion, type VersionResult } from "../../api/version";
import { eventStreams, type Health } from "../../hosts/events";
import { enterSessionPage, hostsState, machineName, recordSeenMux, recordSessionPath, setNavigator, showHostInAllTab } from "../../hosts/hosts";
import { activeTab } from "../../hosts/hostTabs";
import type { SessionSearch, SessionView } from "../../hosts/route";
import { rememberedSurface, rememberSurface } from "../../workspace/surfaceMemory";
import { centerView, focusOf, initialTree, locationForSession, sameFocus, shouldNag } from "../../hosts/session";
import type { WorkspaceTree } from "../../tree/tree";

import { HostTabs } from "./HostTabs";
import { Sidebar } from "./Sidebar";
import { AllHostsList } from "./AllHostsList";
import { CenterArea } from "./Center";
import { Rail, wantRailTab } from "./Rail";
import { OfflineOverlay } from "./OfflineOverlay";
import { OutdatedNotice } from "./OutdatedNotice";
import { usePanelLayout } from "./usePanelLayout";
import { PanelResizer } from "./PanelResizer";
import { usePaneFill } from "./usePaneFill";
import { hasRailPin } from "../../workspace/railPins";
import { useMenuTabs } from "./useDesktopMenu";
import { useProvideActions } from "./useProvideActions";
import { closePreview, previewsState, reopenPreview } from "../../previews/previews";
import { moveInputFocus } from "./inputFocus";

import { hostTabTitle } from "./tabTitle";
import { Palette } from "../palette/Palette";
import { togglePalette } from "../../palette/paletteControl";
import { useAttentionFollow } from "../../chat/useAttention";
import { useMaximized } from "./useMaximized";
import { isDesktop } from "../../platform/bridge";
import { useStore } from "../../storage/store";
import { useSessionLocation } from "../useSessionLocation";
import { getSidebarView, setSidebarView } from "../../workspace/sidebarPrefs";
import { sameTargetTree } from "../../terminal/target";
import { useLatestHandlers, useSteady } from "./useSteady";

const NO_MUXES: MuxChoice[] = [];
const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export function SessionPage() {
  const { t } = useTranslation();
  const { paneId, search, href } = useSessionLocation();
  const navigate = useNavigate();
  const router = useRouter();
  const hs = useStore(hostsState);
  const { host, mux } = hs;
  const scope = `${host}|${mux}`;

  // the stream of the active host and mux, made when subscribed, never during
  // render; a switch to a host whose stream holds a tree shows it at once
  const subscribe = useCallback(
    (changed: () => void) => {
      const stream = eventStreams.get(host, mux);
      const offTree = stream.onTree(changed);
      const offHealth = stream.onHealth(changed);
      return () => {
        offTree();
        offHealth();
      };
    },
    [host, mux],
  );
  const streamTree = useSyncExternalStore(subscribe, () => eventStreams.peek(host, mux)?.tree ?? null);
  const health = useSyncExternalStore(subscribe, (): Health => eventStreams.peek(host, mux)?.health ?? "reconnecting");
  // the daemon's answer stands in until the stream's first tree
  const [fetched, setFetched] = useState<{ scope: string; tree: WorkspaceTree } | null>(null);
  const tree = streamTree ?? (fetched?.scope === scope ? fetched.tree : null);
  // answers kept with their host, so a switch shows none of the last host's
  const [muxAnswer, setMuxes] = useState<{ host: string; list: MuxChoice[] } | null>(null);
  const muxes = muxAnswer?.host === host ? muxAnswer.list : NO_MUXES;
  const [versionAnswer, setVersion] = useState<{ host: string; result: VersionResult } | null>(null);
  const version = versionAnswer?.host === host ? versionAnswer.result : null;
  const [nag, setNag] = useState<string | null>(null);
  const panels = useMaximized(usePanelLayout());
  const { layout } = panels;

  useEffect(() => {
    // The history waits a task for its blockers before it pushes; ours only
    // turn away the browser's back and forward, so a tab switch skips them and
    // its location is pushed in the same task as the host change: one render.
    setNavigator({ go: (path, tab) => void router.navigate({ href: path, state: (s) => ({ ...s, tab }), ignoreBlocker: true }) });
    return () => setNavigator({ go: (p) => location.assign(p) });
  }, [router]);

  useEffect(() => enterSessionPage(), [host, mux]);
  useEffect(() => recordSessionPath(href, isDesktop()), [href, host, mux]);

  useEffect(() => {
    const stream = eventStreams.get(host, mux);
    eventStreams.setActive(host, mux);
    if (stream.tree) return;
    let live = true;
    const scope = `${host}|${mux}`;
    void initialTree(host, mux, stream).then((t) => {
      if (live && t && !stream.tree) setFetched({ scope, tree: t });
    });
    return () => {
      live = false;
    };
  }, [host, mux]);

  useEffect(() => {
    let live = true;
    void listMuxes(host)
      .then((list) => {
        if (!live) return;
        // the same answer again renders nothing
        setMuxes((was) => (was?.host === host && sameJson(was.list, list) ? was : { host, list }));
        const active = list.find((m) => m.active);
        if (active) recordSeenMux(active.id);
      })
      .catch(() => undefined);
    void checkVersion(host).then((r) => {
      if (!live) return;
      setVersion((was) => (was?.host === host && sameJson(was.result, r) ? was : { host, result: r }));
      if (r.state === "ok" && shouldNag(host, r.version)) setNag(r.version ?? null);
    });
    return () => {
      live = false;
    };
  }, [host]);

  // the offline overlay names the failure: ask the daemon once more
  useEffect(() => {
    if (health !== "offline") return;
    let live = true;
    void checkVersion(host).then((r) => live && setVersion({ host, result: r }));
    return () => {
      live = false;
    };
  }, [health, host]);

  const [shownTree, paneFill] = usePaneFill(host, mux, tree);
  // a tree update that leaves the focused node as it was renders neither center nor rail
  const focus = useSteady(
    useMemo(() => focusOf(shownTree, search), [shownTree, search]),
    sameFocus,
  );
  const terminalTree = useSteady(shownTree, sameTargetTree);
  const focusGroup = focus.node?.group.id;
  const focusChild = focus.node?.child.id;
  useEffect(() => {
    if (focusGroup && focusChild) paneFill.want(focusGroup, focusChild);
  }, [paneFill, shownTree, focusGroup, focusChild]);
  useAttentionFollow(host, mux, focus.node?.pane?.id ?? focus.node?.child.id);
  const view = centerView(search, focus);
  const localLabel = t("connect.thisMachine");
  const name = machineName(host, localLabel);

  const setSearch = (next: Partial<SessionSearch>) =>
    void navigate({ to: "/session/$paneId", params: { paneId }, search: { ...search, ...next } });

  // replaced, not pushed: Back leads to the page before, not to the same node without its session
  const sessionLocation = JSON.stringify(locationForSession(search, focus));
  useEffect(() => {
    const next = JSON.parse(sessionLocation) as SessionSearch | null;
    if (next) void navigate({ to: "/session/$paneId", params: { paneId }, search: next, replace: true });
  }, [navigate, paneId, sessionLocation]);

  const shownNode = focus.node?.pane?.id ?? focus.node?.child.id;
  useEffect(() => {
    if (shownNode) rememberSurface(host, mux, shownNode, view);
  }, [host, mux, shownNode, view]);

  const offline = health === "offline";

  useMenuTabs(hs.tabs.tabs.map((tab) => hostTabTitle(tab, t("tabs.allHosts"), localLabel)));
  useProvideActions({
    toggleView: () => setSearch({ view: view === "chat" ? "term" : "chat" }),
    toggleRail: panels.toggleRail,
    toggleSidebar: panels.toggleSidebar,
    maximize: panels.toggleMaximize,
    jump: togglePalette,
    togglePreview: () => previewsState.set((p) => (p.current ? closePreview(p) : reopenPreview(p))),
    focusInput: () => moveInputFocus(),
    // a mounted sidebar switches its own mode; a hidden one is shown in the other
    ...(panels.sidebarHidden && {
      toggleSidebarMode: () => {
        setSidebarView(getSidebarView() === "agents" ? "workspaces" : "agents");
        panels.toggleSidebar();
      },
    }),
    ...(!panels.railShown && {
      railWeb: () => (wantRailTab("web"), panels.toggleRail()),
      railFiles: () => (wantRailTab("files"), panels.toggleRail()),
      railDiff: () => (wantRailTab("diff"), panels.toggleRail()),
      railTerm: () => hasRailPin(host, mux, focus.node?.group.id) && (wantRailTab("term"), panels.toggleRail()),
    }),
  });
  const steady = useLatestHandlers({
    onView: (v: SessionView) => setSearch({ view: v }),
    toggleSidebar: panels.toggleSidebar,
    toggleRail: panels.toggleRail,
    toggleMaximize: panels.toggleMaximize,
    closeRailOverlay: panels.closeRailOverlay,
  });
  const pickNode = (h: string, m: string, nodeId: string) => {
    if (h !== host || m !== mux) showHostInAllTab(h, m);
    setSearch({ node: nodeId, source: undefined, session: undefined });
  };

  return (
    <div
      className="session"
      style={{ ["--sidebar-w" as string]: `${layout.sidebarWidth}px`, ["--rail-w" as string]: `${layout.railWidth}px` }}
      data-sidebar={panels.sidebarHidden ? "hidden" : "shown"}
      data-rail={layout.rail}
    >
      <HostTabs health={health} localName={machineName("", localLabel)} />
      <div className="session-main">
        <div className="session-panels" inert={offline}>
          {!panels.sidebarHidden && activeTab(hs.tabs)?.kind === "all" ? (
            <AllHostsList
              current={{ host, mux }}
              selectedId={focus.node?.pane?.id ?? focus.node?.child.id}
              onPick={pickNode}
              onOpen={(h, m, nodeId, v) => {
                if (h !== host || m !== mux) showHostInAllTab(h, m);
                setSearch({ node: nodeId, view: v, source: undefined, session: undefined });
              }}
            />
          ) : !panels.sidebarHidden && (
            <Sidebar
              host={host}
              mux={mux}
              name={name}
              health={health}
              tree={shownTree}
              muxes={muxes}
              selected={focus.node}
              onSelect={(nodeId) => setSearch({ node: nodeId, view: rememberedSurface(host, mux, nodeId) ?? search.view, source: undefined, session: undefined })}
              onOpen={(nodeId, v) => setSearch({ node: nodeId, view: v, source: undefined, session: undefined })}
            />
          )}
          <main className="center-wrap">
            <CenterArea
              host={host}
              mux={mux}
              view={view}
              focus={focus}
              tree={terminalTree}
              onView={steady.onView}
              sidebarHidden={panels.sidebarHidden}
              railCollapsed={!panels.railShown}
              onToggleSidebar={steady.toggleSidebar}
              onToggleRail={steady.toggleRail}
              maximized={panels.maximized}
              onToggleMaximize={steady.toggleMaximize}
            />
          </main>
          {panels.railShown && <Rail host={host} mux={mux} focus={focus} overlay={layout.rail === "overlay"} onClose={steady.closeRailOverlay} />}
          {!panels.sidebarHidden && (
            <PanelResizer panel="sidebarWidth" width={layout.sidebarWidth} onResize={(w, store) => panels.resize("sidebarWidth", w, store)} />
          )}
          {panels.railShown && (
            <PanelResizer
              panel="railWidth"
              width={layout.railWidth}
              overlay={layout.rail === "overlay"}
              onResize={(w, store) => panels.resize("railWidth", w, store)}
            />
          )}
        </div>
        {offline && (
          <OfflineOverlay
            name={host === "" ? t("offline.localDaemon") : name}
            host={host}
            version={version}
            onRetry={() => eventStreams.peek(host, mux)?.retry()}
            onChoose={() => location.assign("/")}
          />
        )}
      </div>
      <Palette host={host} mux={mux} onPickNode={pickNode} />
      {nag && <OutdatedNotice host={host} name={name} version={nag} onClose={() => setNag(null)} />}
    </div>
  );
}
