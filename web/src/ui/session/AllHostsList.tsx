// The All hosts tab's sidebar: agents of every open host tab.
import { defaultRangeExtractor, useVirtualizer, type Range, type Virtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { allHostsAgents, type HostAgents, type HostAgentsCache } from "../../chat/allHosts";
import type { AgentRow } from "../../chat/agentList";
import { pageAttention } from "../../chat/useAttention";
import { eventStreams } from "../../hosts/events";
import { hostsState, machineName } from "../../hosts/hosts";

import { AgentRowText } from "./AgentsList";
import { useNodeMenu } from "./NodeMenu";
import { findNode } from "../../tree/tree";
import { muxKindOf } from "../../terminal/target";
import { IconLaptop, IconServer } from "../icons";
import { useStore } from "../../storage/store";
import { useRowKeys } from "../useRowKeys";
import { keepRows, useRovingRows } from "../rovingFocus";

/** The list flattened, so that only the rows near the view need to be in the page. */
type ListRow =
  | { kind: "host"; key: string; h: HostAgents; pos: number; size: number }
  | { kind: "loading"; key: string; h: HostAgents }
  | { kind: "agent"; key: string; h: HostAgents; r: AgentRow; pos: number; size: number };

function listRows(hosts: readonly HostAgents[]): ListRow[] {
  const rows: ListRow[] = [];
  hosts.forEach((h, hi) => {
    const id = `${h.host}\u0000${h.mux}`;
    rows.push({ kind: "host", key: `h\u0000${id}`, h, pos: hi + 1, size: hosts.length });
    if (h.loading && !h.offline) rows.push({ kind: "loading", key: `l\u0000${id}`, h });
    h.rows.forEach((r, ri) => rows.push({ kind: "agent", key: `a\u0000${id}\u0000${r.nodeId}`, h, r, pos: ri + 1, size: h.rows.length }));
  });
  return rows;
}

const ROW_ESTIMATE: Record<ListRow["kind"], number> = { host: 33, loading: 50, agent: 44 };

export function AllHostsList(props: {
  current: { host: string; mux: string };
  selectedId?: string;
  onPick: (host: string, mux: string, nodeId: string) => void;
  onOpen: (host: string, mux: string, nodeId: string, view: "term") => void;
}) {
  const { t } = useTranslation();
  const hs = useStore(hostsState);
  const [, setTick] = useState(0);
  const tabs = hs.tabs.tabs;

  // each host's own stream, kept listening while this list shows
  useEffect(() => {
    const bump = () => setTick((n) => n + 1);
    const offs = tabs.filter((tab) => tab.kind !== "all").flatMap((tab) => {
      const s = eventStreams.get(tab.host, tab.mux);
      return [s.onTree(bump), s.onHealth(bump)];
    });
    return () => offs.forEach((off) => off());
  }, [tabs]);

  // statuses after the attention markers, which follow every open tab
  useEffect(() => pageAttention.subscribe(() => setTick((n) => n + 1)), []);
  // the node menu acts on the host that owns the row it was opened on
  const [owner, setOwner] = useState(props.current);
  const menu = useNodeMenu({
    host: owner.host,
    muxChoice: owner.mux,
    mux: muxKindOf(owner.mux, eventStreams.peek(owner.host, owner.mux)?.tree ?? null),
    onOpen: (id, view) => props.onOpen(owner.host, owner.mux, id, view),
    onLocalChange: () => setTick((n) => n + 1),
  });
  const openMenu = (e: MouseEvent, host: string, mux: string, nodeId: string) => {
    const ref = findNode(eventStreams.peek(host, mux)?.tree ?? null, nodeId);
    if (!ref) return;
    e.preventDefault();
    setOwner({ host, mux });
    menu.open(ref.pane ? { level: "pane", group: ref.group, child: ref.child, pane: ref.pane } : { level: "tab", group: ref.group, child: ref.child }, e.clientX, e.clientY);
  };
  // hosts whose tree did not change keep their rows: an update of one host walks that host alone
  const cache = useRef<HostAgentsCache>(new Map());
  const hosts = allHostsAgents(tabs, (h, m) => eventStreams.peek(h, m), (h, m) => pageAttention.shown(h, m), cache.current);
  const flat = useRef<{ hosts: readonly HostAgents[]; rows: ListRow[] }>({ hosts: [], rows: [] });
  if (hosts.length !== flat.current.hosts.length || hosts.some((h, i) => h !== flat.current.hosts[i])) flat.current = { hosts, rows: listRows(hosts) };
  const rows = flat.current.rows;
  // a scan, not a map of every key built on every update
  const indexOf = (key: string) => rows.findIndex((r) => r.key === key);
  const isSelected = (h: HostAgents, nodeId: string) => props.current.host === h.host && props.current.mux === h.mux && props.selectedId === nodeId;
  const selectedRow = rows.findIndex((r) => r.kind === "agent" && isSelected(r.h, r.r.nodeId));
  const box = useRef<HTMLElement>(null);
  const list = useRef<Virtualizer<HTMLElement, Element> | null>(null);
  const roving = useRovingRows({
    container: box,
    count: rows.length,
    keyAt: (i) => rows[i]!.key,
    indexOf,
    focusable: (i) => rows[i]?.kind === "agent",
    home: selectedRow,
    reveal: (i) => list.current?.scrollToIndex(i, { align: "auto" }),
    rowSelector: "button.node",
  });
  // the row holding the Tab stop stays in the page, or Tab would pass the list by
  const stopRow = roving.stopIndex;
  const rangeExtractor = useCallback((range: Range) => keepRows(defaultRangeExtractor(range), stopRow), [stopRow]);
  const rowKey = useRowKeys(rows);
  list.current = useVirtualizer({
    count: rows.length,
    getScrollElement: () => box.current,
    estimateSize: (i) => ROW_ESTIMATE[rows[i]!.kind],
    getItemKey: rowKey,
    overscan: 8,
    rangeExtractor,
  });
  const virtual = list.current;
  // rows keep one handler each, so an unchanged row skips rendering
  const latest = useRef({ onPick: props.onPick, openMenu });
  latest.current = { onPick: props.onPick, openMenu };
  const pick = useCallback((host: string, mux: string, nodeId: string) => latest.current.onPick(host, mux, nodeId), []);
  const menuFor = useCallback((e: MouseEvent, host: string, mux: string, nodeId: string) => latest.current.openMenu(e, host, mux, nodeId), []);
  return (
    <aside className="sidebar" aria-label={t("tabs.allHosts")}>
      <nav className="tree agents" data-testid="all-hosts" ref={box} onKeyDown={roving.onKeyDown} onFocus={roving.onFocus}>
        <div className="tree-list" role="list" style={{ height: virtual.getTotalSize() }} data-agents={hosts.reduce((n, h) => n + h.rows.length, 0)}>
          {virtual.getVirtualItems().map((v) => {
            const row = rows[v.index]!;
            const h = row.h;
            return (
              <div
                key={v.key}
                ref={virtual.measureElement}
                data-index={v.index}
                data-host={h.host}
                data-offline={h.offline || undefined}
                className={`tree-row tree-row-${row.kind === "host" ? "group" : "child"}`}
                style={{ transform: `translateY(${v.start}px)` }}
                role="listitem"
                aria-level={row.kind === "host" ? 1 : 2}
                aria-setsize={row.kind === "loading" ? undefined : row.size}
                aria-posinset={row.kind === "loading" ? undefined : row.pos}
              >
                {row.kind === "host" ? (
                  <div className="group-head agents-head">
                    {h.host === "" ? <IconLaptop size={13} /> : <IconServer size={13} />}
                    <span className="group-label">{machineName(h.host, t("connect.thisMachine"))}</span>
                    {h.offline ? <span className="host-offline">{t("health.offline")}</span> : <span className="agents-count">{h.rows.length}</span>}
                  </div>
                ) : row.kind === "loading" ? (
                  <div className="tree-empty-text">{t("chatView.connecting")}</div>
                ) : (
                  <HostAgentRow host={h.host} mux={h.mux} row={row.r} selected={isSelected(h, row.r.nodeId)} onPick={pick} onMenu={menuFor} />
                )}
              </div>
            );
          })}
        </div>
      </nav>
      {menu.element}
    </aside>
  );
}

type AgentRowProps = {
  host: string;
  mux: string;
  row: AgentRow;
  selected: boolean;
  onPick: (host: string, mux: string, nodeId: string) => void;
  onMenu: (e: MouseEvent, host: string, mux: string, nodeId: string) => void;
};

const sameRow = (a: AgentRow, b: AgentRow) => a === b || (a.nodeId === b.nodeId && a.title === b.title && a.agent === b.agent && a.status === b.status && a.where === b.where);

const HostAgentRow = memo(
  function HostAgentRow({ host, mux, row, selected, onPick, onMenu }: AgentRowProps) {
    return (
      <button type="button" className={`node${selected ? " is-selected" : ""}`} onClick={() => onPick(host, mux, row.nodeId)} onContextMenu={(e) => onMenu(e, host, mux, row.nodeId)} data-node={row.nodeId}>
        <AgentRowText row={row} />
      </button>
    );
  },
  (a, b) => a.host === b.host && a.mux === b.mux && a.selected === b.selected && a.onPick === b.onPick && a.onMenu === b.onMenu && sameRow(a.row, b.row),
);
