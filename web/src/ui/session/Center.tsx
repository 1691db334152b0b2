// The center: header with the view switch, then terminal or chat.
import { memo } from "react";
import { useTranslation } from "react-i18next";
import type { SessionView } from "../../hosts/route";
import { hasTranscriptReader, type Focus } from "../../hosts/session";
import { splitTarget } from "../../hosts/hostTarget";
import type { WorkspaceTree } from "../../tree/tree";
import { IconChat, IconMaximize, IconPanelRight, IconRestore, IconSidebar, IconTerminal } from "../icons";
import { AgentHeaderInfo } from "../chat/AgentHeaderInfo";
import { UsageRings } from "../chat/UsageRings";
import { ChatPane } from "./ChatPane";

import { agentNameKey, agentNames } from "../../workspace/localState";
import { TerminalPane } from "../terminal/TerminalPane";
import { useStore } from "../../storage/store";
import { useAgentStatus } from "../../chat/useAgentStatus";
import { headerTitle } from "../../hosts/headerTitle";
import { PreviewHost } from "../preview/PreviewHost";
import { conversationKey } from "../../chat/quoteFeed";

type CenterProps = Parameters<typeof Center>[0];

/**
 * The center in its preview frame, rendered again only when what it shows
 * changes: the tree it is given changes only where the terminal's target would.
 */
export const CenterArea = memo(function CenterArea(props: CenterProps) {
  return (
    <PreviewHost convo={conversationKey(props.host, props.mux, props.focus.source ?? "", props.focus.session ?? "")}>
      <Center {...props} />
    </PreviewHost>
  );
});

export function Center(props: {
  host: string;
  mux: string;
  view: SessionView;
  focus: Focus;
  tree: WorkspaceTree | null;
  onView: (v: SessionView) => void;
  sidebarHidden: boolean;
  railCollapsed: boolean;
  onToggleSidebar: () => void;
  onToggleRail: () => void;
  maximized?: boolean;
  onToggleMaximize?: () => void;
}) {
  const { t } = useTranslation();
  const leaf = props.focus.node?.pane ?? props.focus.node?.child;
  const names = useStore(agentNames);
  const agent = useAgentStatus(props.host, props.mux, props.focus.source ?? "", props.focus.session ?? "");
  const title =
    headerTitle(names[agentNameKey(props.host, props.focus.session || leaf?.id || "")], agent?.title, leaf) ||
    (props.focus.node ? props.focus.node.child.id : props.tree === null ? t("center.loading") : t("center.noNode"));
  const chatPossible = hasTranscriptReader(props.focus.source) && !!(props.focus.session || props.focus.source);
  return (
    <section className="center" aria-label={t("center.label")}>
      <header className="center-head">
        <button type="button" className="btn btn-ghost btn-icon" onClick={props.onToggleSidebar} aria-label={t("center.toggleSidebar")} aria-pressed={!props.sidebarHidden}>
          <IconSidebar />
        </button>
        <div className="center-title">
          <h1 className="center-name">{title}</h1>
          {props.focus.source && <span className="agent-pill">{props.focus.source}</span>}
          {props.focus.node?.child.cwd && <span className="center-cwd">{props.focus.node.child.cwd}</span>}
        </div>
        <AgentHeaderInfo host={props.host} mux={props.mux} source={props.focus.source} session={props.focus.session} />
        {chatPossible && (
          <div className="segmented" role="tablist" aria-label={t("center.viewSwitch")}>
            <button type="button" role="tab" aria-selected={props.view === "term"} className={props.view === "term" ? "on" : ""} onClick={() => props.onView("term")} aria-label={t("center.term")}>
              <IconTerminal size={14} /> <span className="seg-label">{t("center.term")}</span>
            </button>
            <button type="button" role="tab" aria-selected={props.view === "chat"} className={props.view === "chat" ? "on" : ""} onClick={() => props.onView("chat")} aria-label={t("center.chat")}>
              <IconChat size={14} /> <span className="seg-label">{t("center.chat")}</span>
            </button>
          </div>
        )}
        <UsageRings />
        {props.onToggleMaximize && (
          <button
            type="button"
            className="btn btn-ghost btn-icon"
            onClick={props.onToggleMaximize}
            aria-label={props.maximized ? t("chatView.restore") : t("chatView.maximize")}
            title={props.maximized ? t("chatView.restore") : t("chatView.maximize")}
            aria-pressed={!!props.maximized}
            data-testid="maximize"
          >
            {props.maximized ? <IconRestore /> : <IconMaximize />}
          </button>
        )}
        <button type="button" className="btn btn-ghost btn-icon" onClick={props.onToggleRail} aria-label={t("center.toggleRail")} aria-pressed={!props.railCollapsed}>
          <IconPanelRight />
        </button>
      </header>
      <div className="center-body">
        {props.view === "chat" ? (
          <ChatPane
            key={`${props.host}|${props.focus.session ?? leaf?.id ?? ""}`}
            host={props.host}
            mux={props.mux}
            source={props.focus.source ?? ""}
            sessionId={props.focus.session ?? ""}
            onTerminal={() => props.onView("term")}
            node={
              props.focus.node
                ? {
                    paneId: props.focus.node.pane?.id ?? null,
                    tabId: props.focus.node.pane ? null : props.focus.node.child.id,
                    paneCount: props.focus.node.child.paneCount ?? 1,
                  }
                : null
            }
            title={title}
          />
        ) : (
          <TerminalPane
            host={props.host}
            mux={props.mux}
            tree={props.tree}
            node={props.focus.node}
            label={`${props.host === "" ? t("center.thisMachine") : splitTarget(props.host).ssh} — ${title}`}
          />
        )}
      </div>
    </section>
  );
}
