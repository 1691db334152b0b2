// "/session/$paneId": the frame around terminal, chat and right panel.
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useParams, useRouter, useRouterState, useSearch } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { listMuxes, type MuxChoice } from "../../api/routes";
import { checkVersion, type VersionResult } from "../../api/version";
import { eventStreams, type EventStream, type Health } from "../../hosts/events";
import { enterSessionPage, hostsState, machineName, recordSeenMux, recordSessionPath, setNavigator, showHostInAllTab } from "../../hosts/hosts";
import { activeTab } from "../../hosts/hostTabs";
import type { SessionSearch } from "../../hosts/route";
import { rememberedSurface, rememberSurface } from "../../workspace/surfaceMemory";
import { centerView, focusOf, initialTree, locationForSession, shouldNag } from "../../hosts/session";
import type { WorkspaceTree } from "../../tree/tree";

import { HostTabs } from "./HostTabs";
import { Sidebar } from "./Sidebar";
import { AllHostsList } from "./AllHostsList";
import { Center } from "./Center";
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
import { PreviewHost } from "../preview/PreviewHost";
import { conversationKey } from "../../chat/quoteFeed";
import { useAttentionFollow } from "../../chat/useAttention";
import { useMaximized } from "./useMaximized";
import { isDesktop } from "../../platform/bridge";
import { useStore } from "../../storage/store";
import { getSidebarView, setSidebarView } from "../../workspace/sidebarPrefs";

export function SessionPage() {
  const { t } = useTranslation();
  const { paneId } = useParams({ from: "/session/$paneId" });
  const search = useSearch({ from: "/session/$paneId" }) as SessionSearch;
  const navigate = useNavigate();
  const router = useRouter();
  const href = useRouterState({ select: (s) => s.location.href });
  const hs = useStore(hostsState);
  const { host, mux } = hs;
  const streamRef = useRef<EventStream | null>(null);

  // what the stream said, with whose it is: the first render after a host
  // switch shows the new host's cached tree, not the last host's
  const [said, setSaid] = useState<{ scope: string; tree: WorkspaceTree | null; health: Health }>(() => ({
    scope: `${host}|${mux}`,
    tree: eventStreams.peek(host, mux)?.tree ?? null,
    health: eventStreams.peek(host, mux)?.health ?? "reconnecting",
  }));
  const current = said.scope === `${host}|${mux}`;
  const tree = current ? said.tree : (eventStreams.peek(host, mux)?.tree ?? null);
  const health = current ? said.health : (eventStreams.peek(host, mux)?.health ?? "reconnecting");
  const [muxes, setMuxes] = useState<MuxChoice[]>([]);
  const [version, setVersion] = useState<VersionResult | null>(null);
  const [nag, setNag] = useState<string | null>(null);
  const panels = useMaximized(usePanelLayout());
  const { layout } = panels;

  useEffect(() => {
    setNavigator({ go: (path, tab) => void router.navigate({ href: path, state: (s) => ({ ...s, tab }) }) });
    return () => setNavigator({ go: (p) => location.assign(p) });
  }, [router]);

  useEffect(() => enterSessionPage(), [host, mux]);
  useEffect(() => recordSessionPath(href, isDesktop()), [href, host, mux]);

  // the stream of the active host and mux is made here, never during render
  useEffect(() => {
    const stream = eventStreams.get(host, mux);
    streamRef.current = stream;
    eventStreams.setActive(host, mux);
    let live = true;
    let fromStream = false;
    const scope = `${host}|${mux}`;
    const setTree = (t: WorkspaceTree | null) => setSaid((s) => (s.scope === scope && s.tree === t ? s : { scope, tree: t, health: s.scope === scope ? s.health : stream.health }));
    const setHealth = (h: Health) => setSaid((s) => (s.scope === scope && s.health === h ? s : { scope, tree: s.scope === scope ? s.tree : stream.tree, health: h }));
    setTree(stream.tree);
    const offTree = stream.onTree((t) => {
      fromStream = true;
      setTree(t);
    });
    const offHealth = stream.onHealth(setHealth);
    void initialTree(host, mux, stream).then((t) => {
      if (live && t && !fromStream) setTree(t);
    });
    return () => {
      live = false;
      offTree();
      offHealth();
    };
  }, [host, mux]);

  useEffect(() => {
    let live = true;
    setMuxes([]);
    void listMuxes(host)
      .then((list) => {
        if (!live) return;
        setMuxes(list);
        const active = list.find((m) => m.active);
        if (active) recordSeenMux(active.id);
      })
      .catch(() => undefined);
    void checkVersion(host).then((r) => {
      if (!live) return;
      setVersion(r);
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
    void checkVersion(host).then((r) => live && setVersion(r));
    return () => {
      live = false;
    };
  }, [health, host]);

  const [shownTree, paneFill] = usePaneFill(host, mux, tree);
  const focus = useMemo(() => focusOf(shownTree, search), [shownTree, search]);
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
      <HostTabs health={health} />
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
            <PreviewHost convo={conversationKey(host, mux, focus.source ?? "", focus.session ?? "")}>
            <Center
              host={host}
              mux={mux}
              paneId={paneId}
              view={view}
              focus={focus}
              tree={shownTree}
              search={search}
              onView={(v) => setSearch({ view: v })}
              sidebarHidden={panels.sidebarHidden}
              railCollapsed={!panels.railShown}
              onToggleSidebar={panels.toggleSidebar}
              onToggleRail={panels.toggleRail}
              maximized={panels.maximized}
              onToggleMaximize={panels.toggleMaximize}
            />
            </PreviewHost>
          </main>
          {panels.railShown && <Rail host={host} mux={mux} focus={focus} overlay={layout.rail === "overlay"} onClose={panels.closeRailOverlay} />}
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
            onRetry={() => streamRef.current?.retry()}
            onChoose={() => location.assign("/")}
          />
        )}
      </div>
      <Palette host={host} mux={mux} onPickNode={pickNode} />
      {nag && <OutdatedNotice host={host} name={name} version={nag} onClose={() => setNag(null)} />}
    </div>
  );
}
