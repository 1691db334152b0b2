// Left sidebar: the machine and its workspace tree.
import { defaultRangeExtractor, useVirtualizer, type Range, type Virtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { workspaceAction, type MuxChoice } from "../../api/routes";
import { eventStreams, type Health } from "../../hosts/events";
import { agentDetail, type AgentDetail } from "../../workspace/agentDetail";
import { pendingApplies, tabKeyTarget, tabMove, withTabOrder, type PendingTabOrder } from "../../workspace/tabOrder";
import { machineTarget, openTab } from "../../hosts/hosts";
import { muxLabel } from "../../hosts/hostTabs";
import { daemonMux, muxOptions, optionIdOf, storedChoiceOf } from "../../hosts/muxChoices";
import { childrenOf, findNode, groupsOf, type Group, type NodeRef, type WorkspaceTree } from "../../tree/tree";

import { useProvideActions } from "./useProvideActions";
import { IconSearch, IconX } from "../icons";
import { HostChip } from "../daemon/HostChip";

import { arrangeGroups } from "../../workspace/sidebarView";
import { rowOfNode, treeRows, type TreeRow } from "../../workspace/treeRows";
import { useAttention } from "../../chat/useAttention";
import { AgentsList } from "./AgentsList";
import { muxKindOf } from "../../terminal/target";
import { agentOf, moveTarget, type MenuNode } from "../../workspace/nodeTargets";
import { agentNameKey, agentNames, moveBefore, orderGroups, readSpaceOrder, writeSpaceOrder } from "../../workspace/localState";

import { useNodeMenu } from "./NodeMenu";
import { getSidebarView, setSidebarView, type SidebarView, useSidebarPrefs } from "../../workspace/sidebarPrefs";
import { useStore } from "../../storage/store";
import { useRowKeys } from "../useRowKeys";
import { keepRows, useRovingRows } from "../rovingFocus";
import { ChildRow, GroupHeadText, PaneRow, type RowDetail } from "./TreeRowViews";
import { rowTitle } from "../../workspace/sidebarView";

/** First guesses of a row's height before it is measured. */
const ROW_ESTIMATE: Record<TreeRow["kind"], number> = { group: 33, child: 44, pane: 27 };

export function Sidebar(props: {
  host: string;
  mux: string;
  name: string;
  health: Health;
  tree: WorkspaceTree | null;
  muxes: MuxChoice[];
  selected: NodeRef | null;
  onSelect: (nodeId: string) => void;
  onOpen?: (nodeId: string, view: "term") => void;
}) {
  const { t } = useTranslation();
  const [query, setQuery] = useState("");
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [mode, setMode] = useState<SidebarView>(getSidebarView);
  const pickMode = (m: SidebarView) => (setMode(m), setSidebarView(m));
  useProvideActions({
    toggleSidebarMode: () => pickMode(mode === "agents" ? "workspaces" : "agents"),
    collapseTree: () => setCollapsed(new Set(groupsOf(props.tree).map((g) => g.id))),
    expandTree: () => setCollapsed(new Set()),
  });
  const [localTick, setLocalTick] = useState(0);
  const [order, setOrder] = useState(() => readSpaceOrder(props.host, props.mux));
  const [dragging, setDragging] = useState<string | null>(null);
  const [dropAt, setDropAt] = useState<string | null>(null);
  const [moveError, setMoveError] = useState("");
  const [tabDrag, setTabDrag] = useState<{ group: string; child: string } | null>(null);
  // the tab the dragged one would go before; null: last; undefined: nowhere yet
  const [tabDropAt, setTabDropAt] = useState<string | null | undefined>(undefined);
  const [pendingTabs, setPendingTabs] = useState<PendingTabOrder | null>(null);
  const treeBox = useRef<HTMLElement>(null);
  const names = useStore(agentNames);
  const muxKind = muxKindOf(props.mux, props.tree);
  const menu = useNodeMenu({
    host: props.host,
    muxChoice: props.mux,
    mux: muxKind,
    onOpen: (id, view) => (props.onOpen ? props.onOpen(id, view) : props.onSelect(id)),
    onLocalChange: () => setLocalTick((n) => n + 1),
  });
  const tabsPending = pendingApplies(pendingTabs, props.tree) ? pendingTabs : null;
  const groups = useMemo(() => {
    const q = query.trim().toLowerCase();
    const all = orderGroups(groupsOf(props.tree), order);
    const tabsOf = (g: Group) => withTabOrder(g.id, childrenOf(g), tabsPending);
    if (!q) return all.map((g) => ({ g, children: tabsOf(g) }));
    return all
      .map((g) => ({
        g,
        children: tabsOf(g).filter((c) =>
          [c.label, c.title, c.agent, c.cwd, g.label].some((s) => typeof s === "string" && s.toLowerCase().includes(q)),
        ),
      }))
      .filter((x) => x.children.length > 0);
  }, [props.tree, query, order, tabsPending]);

  // a new host or mux has its own order
  const [orderScope, setOrderScope] = useState(`${props.host}|${props.mux}`);
  if (orderScope !== `${props.host}|${props.mux}`) {
    setOrderScope(`${props.host}|${props.mux}`);
    setOrder(readSpaceOrder(props.host, props.mux));
  }

  /** Puts a workspace before another (or at the end); herdr also moves it in the multiplexer. */
  const placeBefore = (moved: string | null, before: string | null) => {
    setDragging(null);
    setDropAt(null);
    if (!moved || moved === before) return;
    const was = order;
    const ids = moveBefore(orderGroups(groupsOf(props.tree), order).map((g) => g.id), moved, before);
    setOrder(ids);
    setMoveError("");
    writeSpaceOrder(props.host, props.mux, ids);
    const group = groupsOf(props.tree).find((g) => g.id === moved);
    const body = group && moveTarget(muxKind, { level: "workspace", group }, ids.indexOf(moved));
    if (!body) return;
    // the list already shows the new order: a refused move puts it back and says why
    void workspaceAction(props.host, props.mux, "move", body).catch((e: unknown) => {
      setOrder(was);
      writeSpaceOrder(props.host, props.mux, was);
      setMoveError(t("sidebar.moveFailed", { error: e instanceof Error ? e.message : String(e) }));
    });
  };
  const dropBefore = (before: string | null) => placeBefore(dragging, before);
  /** Alt+Up and Alt+Down move a workspace for those who do not drag. */
  const moveByKey = (e: KeyboardEvent, id: string) => {
    if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown") || query) return;
    e.preventDefault();
    const ids = orderGroups(groupsOf(props.tree), order).map((g) => g.id);
    const i = ids.indexOf(id);
    if (e.key === "ArrowUp" && i > 0) placeBefore(id, ids[i - 1]!);
    else if (e.key === "ArrowDown" && i >= 0 && i < ids.length - 1) placeBefore(id, ids[i + 2] ?? null);
  };
  /** Puts a tab before another of its workspace (or last) and asks the multiplexer to move it there. */
  const placeTab = (g: Group, moved: string, before: string | null) => {
    setTabDrag(null);
    setTabDropAt(undefined);
    const m = tabMove(withTabOrder(g.id, childrenOf(g), tabsPending).map((c) => c.id), moved, before);
    const child = childrenOf(g).find((c) => c.id === moved);
    const body = m && child && moveTarget(muxKind, { level: "tab", group: g, child }, m.index);
    if (!m || !body) return;
    // the list shows the new order at once; a refused move puts it back and says why
    const pending: PendingTabOrder = { group: g.id, ids: m.ids };
    setPendingTabs(pending);
    setMoveError("");
    void workspaceAction(props.host, props.mux, "move", body).then(
      () => setPendingTabs((p) => (p === pending ? { ...pending, answeredAt: treeRef.current } : p)),
      (e: unknown) => {
        setPendingTabs((p) => (p === pending ? null : p));
        setMoveError(t("sidebar.tabMoveFailed", { error: e instanceof Error ? e.message : String(e) }));
      },
    );
  };
  const tabKeys = useRef<(e: KeyboardEvent, id: string) => void>(() => undefined);
  tabKeys.current = (e, id) => {
    if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown") || query) return;
    const ref = findNode(props.tree, id);
    if (!ref || ref.pane) return;
    e.preventDefault();
    const ids = withTabOrder(ref.group.id, childrenOf(ref.group), tabsPending).map((c) => c.id);
    const before = tabKeyTarget(ids, id, e.key === "ArrowUp");
    if (before === undefined) return;
    placeTab(ref.group, id, before);
    // the row's element moves in the list, which takes the focus from it
    requestAnimationFrame(() => treeBox.current?.querySelector<HTMLElement>(`button.node[data-node="${CSS.escape(id)}"]`)?.focus());
  };
  const onTabKey = useCallback((e: KeyboardEvent, id: string) => tabKeys.current(e, id), []);
  const startTabDrag = useCallback((id: string) => {
    const ref = findNode(treeRef.current, id);
    if (ref && !ref.pane) setTabDrag({ group: ref.group.id, child: id });
    setTabDropAt(undefined);
  }, []);
  const endTabDrag = useCallback(() => (setTabDrag(null), setTabDropAt(undefined)), []);
  /** Over a tab's upper half the dragged tab goes before it, over its lower half (or its panes) after it. */
  const tabDropFor = (e: DragEvent, row: TreeRow): string | null | undefined => {
    if (!tabDrag || row.group.id !== tabDrag.group || row.kind === "group") return undefined;
    const ids = withTabOrder(row.group.id, childrenOf(row.group), tabsPending).map((c) => c.id);
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const upper = row.kind === "child" && e.clientY < box.top + box.height / 2;
    const i = ids.indexOf(row.child.id);
    return upper ? row.child.id : (ids[i + 1] ?? null);
  };
  const menuAt = (e: MouseEvent, node: MenuNode) => {
    e.preventDefault();
    menu.open(node, e.clientX, e.clientY);
  };
  const treeRef = useRef(props.tree);
  treeRef.current = props.tree;
  const openMenu = menu.open;
  // one handler for every row, so unchanged rows skip rendering
  const menuForId = useCallback(
    (e: MouseEvent, nodeId: string) => {
      const ref = findNode(treeRef.current, nodeId);
      if (!ref) return;
      e.preventDefault();
      openMenu(ref.pane ? { level: "pane", group: ref.group, child: ref.child, pane: ref.pane } : { level: "tab", group: ref.group, child: ref.child }, e.clientX, e.clientY);
    },
    [openMenu],
  );

  const activeMux = props.mux || props.muxes.find((m) => m.active)?.id || props.tree?.kind || "";
  const selectedId = props.selected?.pane?.id ?? props.selected?.child.id;
  // rows keep one handler, so an unchanged row can skip rendering
  const onSelect = useRef(props.onSelect);
  onSelect.current = props.onSelect;
  const select = useCallback((id: string) => onSelect.current(id), []);
  const options = muxOptions(props.muxes);
  const { ssh, address } = machineTarget(props.host);
  const full = props.host === "" ? t("machine.localTarget", { address }) : t("machine.remoteTarget", { ssh, address });
  const shown = useAttention(props.host, props.mux);
  const prefs = useSidebarPrefs();
  const arranged = useMemo(() => arrangeGroups(groups, prefs, (c) => shown.get(c.id) ?? c.agentStatus), [groups, prefs, shown]);
  const detailOf = useAgentDetails(props.host, props.mux, prefs.contextUsed);
  /** What an agent row says beyond its status, as texts, so an unchanged row skips rendering. */
  const detailTexts = (agent: string | undefined, session: string | undefined): RowDetail => {
    const d = detailOf(agent, session);
    if (!d) return {};
    const context = d.context && t(d.context.used ? "settings.contextUsedValue" : "chatView.contextLeft", { pct: d.context.pct });
    if (prefs.agentSubtitles) return { detail: [d.model, context].filter(Boolean).join(" · ") };
    return d.context && context ? { context: `${d.context.pct}%`, contextLong: context } : {};
  };
  const rows = useMemo(() => treeRows(arranged, (g) => !collapsed.has(g.id) || query !== ""), [arranged, collapsed, query]);
  // a scan, not a map of every key: a map built for 5,000 rows on every tree cost more than the rest of the list
  const rowIndex = useCallback((key: string) => rows.findIndex((r) => r.key === key), [rows]);
  const selectedRow = useMemo(() => rowOfNode(rows, selectedId), [rows, selectedId]);
  const list = useRef<Virtualizer<HTMLElement, Element> | null>(null);
  const roving = useRovingRows({
    container: treeBox,
    count: rows.length,
    keyAt: (i) => rows[i]!.key,
    indexOf: rowIndex,
    focusable: () => true,
    home: selectedRow,
    reveal: (i) => list.current?.scrollToIndex(i, { align: "auto" }),
    rowSelector: "button.group-head, button.node",
  });
  // the row holding the Tab stop and the dragged head stay in the page: a
  // focus or a drag must not lose its element
  const dragRow = dragging !== null ? rowIndex(`g\u0000${dragging}`) : tabDrag ? rowIndex(`c\u0000${tabDrag.child}`) : -1;
  const stopRow = roving.stopIndex;
  const rangeExtractor = useCallback((range: Range) => keepRows(defaultRangeExtractor(range), stopRow, dragRow), [stopRow, dragRow]);
  const rowKey = useRowKeys(rows, prefs.flattenPanes);
  list.current = useVirtualizer({
    count: rows.length,
    getScrollElement: () => treeBox.current,
    estimateSize: (i) => (rows[i]!.kind === "pane" && prefs.flattenPanes ? ROW_ESTIMATE.child : ROW_ESTIMATE[rows[i]!.kind]),
    getItemKey: rowKey,
    overscan: 8,
    rangeExtractor,
  });
  const virtual = list.current;
  // a selection made elsewhere (palette, link, another window) is brought into view
  const revealed = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (selectedRow < 0 || revealed.current === selectedId) return;
    revealed.current = selectedId;
    virtual.scrollToIndex(selectedRow, { align: "auto" });
  }, [selectedId, selectedRow, virtual]);
  const toggle = (id: string) =>
    setCollapsed((s) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });

  return (
    <aside className="sidebar" aria-label={t("sidebar.label")}>
      <div className="sidebar-head">
        <HostChip host={props.host} mux={props.mux} name={props.name} health={props.health} title={full} />
        {options.length > 1 ? (
          <select
            className="select select-sm mux-select"
            aria-label={t("sidebar.mux")}
            value={optionIdOf(props.mux, props.muxes)}
            onChange={(e) => void openTab(props.host, storedChoiceOf(e.target.value, props.muxes), daemonMux(props.muxes))}
          >
            {options.map((o) => (
              <option key={o.id} value={o.id}>
                {o.isDefault ? t("sidebar.muxDefault", { mux: o.label }) : o.label}
              </option>
            ))}
          </select>
        ) : (
          activeMux && <span className="mux-pill">{muxLabel(activeMux)}</span>
        )}
      </div>
      <div className="sidebar-modes" role="tablist" aria-label={t("agents.mode")}>
        {(["workspaces", "agents"] as const).map((m) => (
          <button key={m} type="button" role="tab" aria-selected={mode === m} className={mode === m ? "on" : ""} data-testid={`sidebar-mode-${m}`} onClick={() => pickMode(m)}>
            {m === "agents" ? t("agents.label") : t("sidebar.workspaces")}
          </button>
        ))}
      </div>
      <label className="search">
        <IconSearch size={14} />
        <input
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder={mode === "agents" ? t("sidebar.searchAgents") : t("sidebar.search")}
          aria-label={mode === "agents" ? t("sidebar.searchAgents") : t("sidebar.search")}
        />
      </label>
      {moveError && (
        <div className="sidebar-error" role="alert" data-testid="move-error">
          <span>{moveError}</span>
          <button type="button" className="btn btn-ghost btn-icon btn-sm" aria-label={t("common.dismiss")} onClick={() => setMoveError("")}>
            <IconX size={11} />
          </button>
        </div>
      )}
      {mode === "agents" ? (
        <AgentsList host={props.host} tree={props.tree} shown={shown} selectedId={selectedId} query={query} onSelect={select} names={names} refresh={localTick} onMenu={menuForId} />
      ) : (
      <nav className="tree" aria-label={t("sidebar.workspaces")} data-testid="workspace-tree" ref={treeBox} onKeyDown={roving.onKeyDown} onFocus={roving.onFocus}>
        {props.tree === null && (
          <div className="tree-empty">
            <div className="skeleton" />
            <div className="skeleton short" />
            <div className="skeleton" />
          </div>
        )}
        {props.tree !== null && groups.length === 0 && (
          <p className="tree-empty-text">
            {query ? t("sidebar.noMatch") : props.host === "" ? t("sidebar.empty") : t("sidebar.emptyRemote", { name: props.name })}
          </p>
        )}
        {rows.length > 0 && (
          <div className="tree-list" role="list" style={{ height: virtual.getTotalSize() }}>
            {virtual.getVirtualItems().map((v) => {
              const row = rows[v.index]!;
              const g = row.group;
              const tabRow = row.kind === "child" && tabDrag?.group === g.id;
              const tabMark = !tabRow ? "" : tabDrag.child === row.child.id ? " is-dragging" : tabDropAt === row.child.id ? " drop-before" : tabDropAt === null && row.pos === row.size ? " drop-after" : "";
              const cls = `tree-row tree-row-${row.kind}${row.kind === "pane" && prefs.flattenPanes ? " flat" : ""}${dragging === g.id ? " is-dragging" : ""}${row.kind === "group" && dragging && dropAt === g.id && dragging !== g.id ? " drop-before" : ""}${tabMark}`;
              return (
                <div
                  key={v.key}
                  ref={virtual.measureElement}
                  data-index={v.index}
                  data-group={row.kind === "group" ? g.id : undefined}
                  className={cls}
                  style={{ transform: `translateY(${v.start}px)` }}
                  role="listitem"
                  aria-level={row.level}
                  aria-setsize={row.size}
                  aria-posinset={row.pos}
                  onDragOver={(e) => {
                    if (tabDrag) {
                      const at = tabDropFor(e, row);
                      if (at === undefined) return;
                      e.preventDefault();
                      e.dataTransfer.dropEffect = "move";
                      if (tabDropAt !== at) setTabDropAt(at);
                      return;
                    }
                    if (!dragging) return;
                    e.preventDefault();
                    e.dataTransfer.dropEffect = "move";
                    if (dropAt !== g.id) setDropAt(g.id);
                  }}
                  onDrop={(e) => {
                    if (tabDrag) {
                      const at = tabDropFor(e, row);
                      if (at === undefined) return;
                      e.preventDefault();
                      placeTab(g, tabDrag.child, at);
                      return;
                    }
                    e.preventDefault();
                    dropBefore(g.id);
                  }}
                >
                  {row.kind === "group" ? (
                    <button
                      type="button"
                      className="group-head"
                      draggable={!query}
                      onDragStart={(e) => {
                        e.dataTransfer.effectAllowed = "move";
                        e.dataTransfer.setData("text/plain", g.label || g.id);
                        setDragging(g.id);
                      }}
                      onDragEnd={() => (setDragging(null), setDropAt(null))}
                      onKeyDown={(e) => moveByKey(e, g.id)}
                      onContextMenu={(e) => menuAt(e, { level: "workspace", group: g })}
                      aria-expanded={row.open}
                      onClick={() => toggle(g.id)}
                    >
                      <GroupHeadText group={g} open={row.open} />
                    </button>
                  ) : row.kind === "child" ? (
                    <ChildRow
                      child={row.child}
                      name={names[agentNameKey(props.host, agentOf({ level: "tab", group: g, child: row.child })?.sessionId || row.child.id)]}
                      shown={shown.get(row.child.id)}
                      muxNames={prefs.muxNames}
                      selected={selectedId === row.child.id}
                      onSelect={select}
                      onMenu={menuForId}
                      draggable={!query}
                      onDragStart={startTabDrag}
                      onDragEnd={endTabDrag}
                      onMoveKey={onTabKey}
                      {...detailTexts(row.child.agent, row.child.sessionId)}
                    />
                  ) : (
                    <PaneRow
                      pane={row.pane}
                      muxNames={prefs.muxNames}
                      selected={selectedId === row.pane.id}
                      onSelect={select}
                      onMenu={menuForId}
                      tab={prefs.flattenPanes ? rowTitle(row.child, prefs.muxNames) : undefined}
                      {...detailTexts(row.pane.agent, row.pane.sessionId)}
                    />
                  )}
                </div>
              );
            })}
          </div>
        )}
        {dragging && (
          <div className="group-drop-end" onDragOver={(e) => e.preventDefault()} onDrop={(e) => (e.preventDefault(), dropBefore(null))} data-testid="drop-end" />
        )}
      </nav>
      )}
      {menu.element}
    </aside>
  );
}



/** Model and context of the host's agents, as the event stream last told them. */
function useAgentDetails(host: string, mux: string, contextUsed: boolean): (agent?: string, session?: string) => AgentDetail | null {
  const stream = eventStreams.get(host, mux);
  const subscribe = useCallback((fn: () => void) => stream.onAnyAgent(fn), [stream]);
  const revision = useSyncExternalStore(subscribe, () => stream.agentsRevision);
  return useCallback(
    (agent?: string, session?: string) => {
      void revision;
      return agent && session ? agentDetail(stream.agentStatus(agent, session), contextUsed) : null;
    },
    [stream, contextUsed, revision],
  );
}
