// Left sidebar: the machine and its workspace tree.
import { memo, useCallback, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { MuxChoice } from "../../api/routes";
import type { Health } from "../../lib/events";
import { machineTarget, openTab } from "../../lib/hosts";
import { muxLabel } from "../../lib/hostTabs";
import { daemonMux, muxOptions, optionIdOf, storedChoiceOf } from "../../lib/muxChoices";
import { childrenOf, groupsOf, normalizeStatus, panesOf, type Child, type NodeRef, type WorkspaceTree } from "../../lib/tree";
import { getSidebarView, setSidebarView, type SidebarView } from "../../lib/storage";
import { useProvideActions } from "./useProvideActions";
import { IconBranch, IconChevron, IconSearch } from "../icons";
import { HostChip } from "../daemon/HostChip";
import { useSidebarPrefs } from "../../lib/prefsEvents";
import { arrangeGroups, rowTitle } from "../../lib/sidebarView";
import { useAttention } from "../../chat/useAttention";
import { AgentsList } from "./AgentsList";

export function Sidebar(props: {
  host: string;
  mux: string;
  name: string;
  health: Health;
  tree: WorkspaceTree | null;
  muxes: MuxChoice[];
  selected: NodeRef | null;
  onSelect: (nodeId: string) => void;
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
  const groups = useMemo(() => {
    const q = query.trim().toLowerCase();
    const all = groupsOf(props.tree);
    if (!q) return all.map((g) => ({ g, children: childrenOf(g) }));
    return all
      .map((g) => ({
        g,
        children: childrenOf(g).filter((c) =>
          [c.label, c.title, c.agent, c.cwd, g.label].some((s) => typeof s === "string" && s.toLowerCase().includes(q)),
        ),
      }))
      .filter((x) => x.children.length > 0);
  }, [props.tree, query]);

  const activeMux = props.mux || props.muxes.find((m) => m.active)?.id || props.tree?.kind || "";
  const selectedId = props.selected?.pane?.id ?? props.selected?.child.id;
  // rows keep one handler, so an unchanged row can skip rendering
  const onSelect = useRef(props.onSelect);
  onSelect.current = props.onSelect;
  const select = useCallback((id: string) => onSelect.current(id), []);
  const options = muxOptions(props.muxes);
  const { ssh, address } = machineTarget(props.host);
  const full = props.host === "" ? t("machine.localTarget", { address }) : t("machine.remoteTarget", { ssh, address });
  const shown = useAttention(props.host, props.mux, props.tree, selectedId);
  const prefs = useSidebarPrefs();
  const arranged = useMemo(() => arrangeGroups(groups, prefs, (c) => shown.get(c.id) ?? c.agentStatus), [groups, prefs, shown]);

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
        <input value={query} onChange={(e) => setQuery(e.target.value)} placeholder={t("sidebar.search")} aria-label={t("sidebar.search")} />
      </label>
      {mode === "agents" ? (
        <AgentsList host={props.host} tree={props.tree} shown={shown} selectedId={selectedId} query={query} onSelect={select} />
      ) : (
      <nav className="tree" aria-label={t("sidebar.workspaces")} data-testid="workspace-tree">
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
        {arranged.map(({ g, children }) => {
          const open = !collapsed.has(g.id) || query !== "";
          return (
            <section key={g.id} className="group">
              <button
                type="button"
                className="group-head"
                aria-expanded={open}
                onClick={() =>
                  setCollapsed((s) => {
                    const n = new Set(s);
                    if (n.has(g.id)) n.delete(g.id);
                    else n.add(g.id);
                    return n;
                  })
                }
              >
                <IconChevron size={12} className={`chev${open ? " open" : ""}`} />
                <span className="group-label">{g.label || g.id}</span>
                {g.git?.branch && (
                  <span className="branch" title={branchTitle(t, g.git)}>
                    <IconBranch size={11} />
                    <span className="branch-name">{g.git.branch}</span>
                    {!!g.git.ahead && <span className="ahead">↑{g.git.ahead}</span>}
                    {!!g.git.behind && <span className="behind">↓{g.git.behind}</span>}
                  </span>
                )}
              </button>
              {open && (
                <ul className="children">
                  {children.map((c) => (
                    <ChildRow key={c.id} child={c} shown={shown.get(c.id)} muxNames={prefs.muxNames} selectedId={ownsNode(c, selectedId) ? selectedId : undefined} onSelect={select} />
                  ))}
                </ul>
              )}
            </section>
          );
        })}
      </nav>
      )}
    </aside>
  );
}

function branchTitle(t: (k: string, o?: Record<string, unknown>) => string, git: { branch?: string; ahead?: number; behind?: number }): string {
  const counts = [git.ahead ? t("sidebar.ahead", { count: git.ahead }) : "", git.behind ? t("sidebar.behind", { count: git.behind }) : ""];
  return [git.branch, ...counts].filter(Boolean).join(" · ");
}

const ownsNode = (c: Child, id: string | undefined) => id !== undefined && (c.id === id || panesOf(c).some((p) => p.id === id));

/** What a row shows; a tree update that leaves it alone does not render the row again. */
function rowSignature(c: Child): string {
  let sig = `${c.id}\u0000${c.title}\u0000${c.label}\u0000${c.agent}\u0000${c.command}\u0000${c.agentStatus}`;
  for (const p of panesOf(c)) sig += `\u0001${p.id}\u0000${p.title}\u0000${p.label}\u0000${p.agentStatus}`;
  return sig;
}

type RowProps = { child: Child; shown?: string; muxNames?: boolean; selectedId?: string; onSelect: (id: string) => void };

const ChildRow = memo(ChildRowView, (a: RowProps, b: RowProps) =>
  a.selectedId === b.selectedId && a.shown === b.shown && a.muxNames === b.muxNames && a.onSelect === b.onSelect && (a.child === b.child || rowSignature(a.child) === rowSignature(b.child)),
);

function ChildRowView({ child, shown, muxNames = false, selectedId, onSelect }: RowProps) {
  const { t } = useTranslation();
  const status = normalizeStatus(shown ?? child.agentStatus);
  const panes = panesOf(child);
  return (
    <li>
      <button
        type="button"
        className={`node${selectedId === child.id ? " is-selected" : ""}`}
        onClick={() => onSelect(child.id)}
        data-node={child.id}
      >
        <span className={`status status-${status}`} title={t(`status.${status}`)} />
        <span className="node-text">
          <span className="node-title">{rowTitle(child, muxNames)}</span>
          {(child.agent || child.command) && <span className="node-sub">{child.agent || child.command}</span>}
        </span>
        {status === "blocked" && <span className="node-flag">{t("status.blocked")}</span>}
      </button>
      {panes.length > 1 && (
        <ul className="panes">
          {panes.map((p) => {
            const ps = normalizeStatus(p.agentStatus);
            return (
              <li key={p.id}>
                <button type="button" className={`node pane${selectedId === p.id ? " is-selected" : ""}`} onClick={() => onSelect(p.id)}>
                  <span className={`status status-${ps}`} />
                  <span className="node-title">{rowTitle(p, muxNames)}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </li>
  );
}
