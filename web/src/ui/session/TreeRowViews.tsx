// What one row of the workspace tree shows. Rows are memoised: a tree update
// that leaves a row's content alone does not render it again.
import { memo, type KeyboardEvent, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { normalizeStatus, type Child, type Group, type Pane } from "../../tree/tree";
import { rowTitle } from "../../workspace/sidebarView";
import { IconBranch, IconChevron } from "../icons";

type Translate = (k: string, o?: Record<string, unknown>) => string;

function branchTitle(t: Translate, git: { branch?: string; ahead?: number; behind?: number }): string {
  const counts = [git.ahead ? t("sidebar.ahead", { count: git.ahead }) : "", git.behind ? t("sidebar.behind", { count: git.behind }) : ""];
  return [git.branch, ...counts].filter(Boolean).join(" · ");
}

/** The inside of a workspace's head: chevron, name and branch. */
export function GroupHeadText({ group, open }: { group: Group; open: boolean }) {
  const { t } = useTranslation();
  const git = group.git;
  return (
    <>
      <IconChevron size={12} className={`chev${open ? " open" : ""}`} />
      <span className="group-label">{group.label || group.id}</span>
      {git?.branch && (
        <span className="branch" title={branchTitle(t, git)}>
          <IconBranch size={11} />
          <span className="branch-name">{git.branch}</span>
          {!!git.ahead && <span className="ahead">↑{git.ahead}</span>}
          {!!git.behind && <span className="behind">↓{git.behind}</span>}
        </span>
      )}
    </>
  );
}

/** What a row shows; a tree update that leaves it alone does not render the row again. */
const childSignature = (c: Child) => `${c.id}\u0000${c.title}\u0000${c.label}\u0000${c.agent}\u0000${c.command}\u0000${c.agentStatus}`;
const paneSignature = (p: Pane) => `${p.id}\u0000${p.title}\u0000${p.label}\u0000${p.agentStatus}`;

/** What an agent row says beyond its status: the model and context line, or the context beside the row. */
export interface RowDetail {
  detail?: string;
  context?: string;
  contextLong?: string;
}

function ContextBeside({ d }: { d?: RowDetail }) {
  return d?.context ? (
    <span className="node-context" title={d.contextLong} aria-label={d.contextLong}>
      {d.context}
    </span>
  ) : null;
}

type ChildProps = RowDetail & {
  child: Child;
  name?: string;
  /** Tabs are dragged within their workspace, and moved with Alt+arrows. */
  draggable?: boolean;
  onDragStart?: (id: string) => void;
  onDragEnd?: () => void;
  onMoveKey?: (e: KeyboardEvent, id: string) => void;
  shown?: string;
  muxNames: boolean;
  selected: boolean;
  onSelect: (id: string) => void;
  onMenu: (e: MouseEvent, id: string) => void;
};

export const ChildRow = memo(
  function ChildRow(props: ChildProps) {
    const { child, name, shown, muxNames, selected, onSelect, onMenu, onDragStart, onMoveKey } = props;
    const { t } = useTranslation();
    const status = normalizeStatus(shown ?? child.agentStatus);
    return (
      <button
        type="button"
        className={`node${selected ? " is-selected" : ""}`}
        onClick={() => onSelect(child.id)}
        onContextMenu={(e) => onMenu(e, child.id)}
        data-node={child.id}
        draggable={props.draggable}
        onDragStart={(e) => {
          e.dataTransfer.effectAllowed = "move";
          e.dataTransfer.setData("text/plain", child.label || child.id);
          onDragStart?.(child.id);
        }}
        onDragEnd={props.onDragEnd}
        onKeyDown={onMoveKey && ((e) => onMoveKey(e, child.id))}
      >
        <span className={`status status-${status}`} title={t(`status.${status}`)} />
        <span className="node-text">
          <span className="node-title">{name || rowTitle(child, muxNames)}</span>
          {props.detail ? (
            <span className="node-sub node-detail">{props.detail}</span>
          ) : (
            (child.agent || child.command) && <span className="node-sub">{child.agent || child.command}</span>
          )}
        </span>
        <ContextBeside d={props} />
        {status === "blocked" && <span className="node-flag">{t("status.blocked")}</span>}
      </button>
    );
  },
  (a, b) =>
    a.selected === b.selected && a.shown === b.shown && a.name === b.name && a.muxNames === b.muxNames && a.onSelect === b.onSelect && a.onMenu === b.onMenu &&
    a.detail === b.detail && a.context === b.context && a.draggable === b.draggable && a.onDragStart === b.onDragStart && a.onDragEnd === b.onDragEnd && a.onMoveKey === b.onMoveKey &&
    (a.child === b.child || childSignature(a.child) === childSignature(b.child)),
);

type PaneProps = RowDetail & {
  pane: Pane;
  muxNames: boolean;
  selected: boolean;
  /** Shown flat under the workspace: the line under the pane names its tab. */
  tab?: string;
  onSelect: (id: string) => void;
  onMenu: (e: MouseEvent, id: string) => void;
};

export const PaneRow = memo(
  function PaneRow(props: PaneProps) {
    const { pane, muxNames, selected, onSelect, onMenu } = props;
    const sub = props.detail || (props.tab !== undefined ? [pane.agent, props.tab].filter(Boolean).join(" · ") : "");
    return (
      <button type="button" className={`node pane${selected ? " is-selected" : ""}`} onClick={() => onSelect(pane.id)} onContextMenu={(e) => onMenu(e, pane.id)} data-node={pane.id}>
        <span className={`status status-${normalizeStatus(pane.agentStatus)}`} />
        <span className="node-text">
          <span className="node-title">{rowTitle(pane, muxNames)}</span>
          {sub && <span className={`node-sub${props.detail ? " node-detail" : ""}`}>{sub}</span>}
        </span>
        <ContextBeside d={props} />
      </button>
    );
  },
  (a, b) => a.selected === b.selected && a.muxNames === b.muxNames && a.tab === b.tab && a.detail === b.detail && a.context === b.context && a.onSelect === b.onSelect && a.onMenu === b.onMenu && (a.pane === b.pane || paneSignature(a.pane) === paneSignature(b.pane)),
);
