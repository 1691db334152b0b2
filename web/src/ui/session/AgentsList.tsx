// The agents sidebar mode: every agent of the host by what it needs.
import { useEffect, useMemo, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { agentRows, agentSections, readPinned, SECTIONS, togglePinned } from "../../chat/agentList";
import type { WorkspaceTree } from "../../tree/tree";

export function AgentsList(props: {
  host: string;
  tree: WorkspaceTree | null;
  shown: ReadonlyMap<string, string>;
  selectedId?: string;
  query: string;
  onSelect: (nodeId: string) => void;
  /** Local agent names by key. */
  names?: Readonly<Record<string, string>>;
  /** Changes when pins or names changed elsewhere. */
  refresh?: number;
  onMenu?: (e: MouseEvent, nodeId: string) => void;
}) {
  const { t } = useTranslation();
  const [pinned, setPinned] = useState(readPinned);
  useEffect(() => setPinned(readPinned()), [props.refresh]);
  const sections = useMemo(() => {
    const q = props.query.trim().toLowerCase();
    const rows = agentRows(props.host, props.tree, (r) => props.shown.get(r.nodeId) ?? r.status)
      .map((r) => (props.names?.[r.key] ? { ...r, title: props.names[r.key]! } : r))
      .filter((r) => !q || [r.title, r.agent, r.where].some((s) => s.toLowerCase().includes(q)));
    return agentSections(rows, pinned);
  }, [props.host, props.tree, props.shown, props.query, props.names, pinned]);
  const total = [...sections.values()].reduce((n, l) => n + l.length, 0);
  if (props.tree !== null && total === 0) return <p className="tree-empty-text">{props.query ? t("sidebar.noMatch") : t("agents.none")}</p>;
  return (
    <nav className="tree agents" aria-label={t("agents.label")} data-testid="agents-list">
      {SECTIONS.map((s) => {
        const rows = sections.get(s)!;
        if (rows.length === 0) return null;
        return (
          <section key={s} className="group" data-section={s}>
            <div className="group-head agents-head">
              <span className="group-label">{t(`agents.${s}`)}</span>
              <span className="agents-count">{rows.length}</span>
            </div>
            <ul className="children">
              {rows.map((r) => (
                <li key={r.key} className="agent-row">
                  <button type="button" className={`node${props.selectedId === r.nodeId ? " is-selected" : ""}`} onClick={() => props.onSelect(r.nodeId)} onContextMenu={(e) => props.onMenu?.(e, r.nodeId)} data-node={r.nodeId}>
                    <AgentRowText row={r} />
                  </button>
                  <button
                    type="button"
                    className={`agent-pin${pinned.has(r.key) ? " on" : ""}`}
                    aria-pressed={pinned.has(r.key)}
                    aria-label={pinned.has(r.key) ? t("agents.unpin") : t("agents.pin")}
                    title={pinned.has(r.key) ? t("agents.unpin") : t("agents.pin")}
                    onClick={() => setPinned(togglePinned(r.key))}
                  >
                    ★
                  </button>
                </li>
              ))}
            </ul>
          </section>
        );
      })}
    </nav>
  );
}

/** An agent row's status, title and where it runs; shared with the All hosts list. */
export function AgentRowText({ row }: { row: { status: string; title: string; agent: string; where: string } }) {
  const { t } = useTranslation();
  return (
    <>
      <span className={`status status-${row.status}`} title={t(`status.${row.status}`)} />
      <span className="node-text">
        <span className="node-title">{row.title}</span>
        <span className="node-sub">
          {row.agent} · {row.where}
        </span>
      </span>
    </>
  );
}
