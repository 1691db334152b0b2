// The right panel's "term" tab: a terminal beside the chat. It shows the
// pinned node, else the node in focus; the same attachment is never shown
// twice, so while the center shows that very terminal the tab says so.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { eventStreams } from "../../hosts/events";
import { hostsState, tabId as makeTabId } from "../../hosts/hosts";
import { splitTarget } from "../../hosts/hostTarget";
import { centerView } from "../../hosts/session";

import { findNode, type NodeRef, type WorkspaceTree } from "../../tree/tree";
import { attachmentKey, chooseTarget } from "../../terminal/target";
import { TerminalPane } from "../terminal/TerminalPane";
import { useSessionLocation } from "../useSessionLocation";

import type { PanelTabProps } from "./panelTab";
import { pinnedIn, pinTerminal, railPins } from "../../workspace/railPins";
import "../../styles/files.css";
import { getTerminalPrefs } from "../../terminal/prefs";
import { useStore } from "../../storage/store";

const nodeId = (n: NodeRef) => n.pane?.id ?? n.child.id;

export function TerminalTab({ host, mux, focus }: PanelTabProps) {
  const { t } = useTranslation();
  const { search } = useSessionLocation();
  const hs = useStore(hostsState);
  const pins = useStore(railPins);
  const [tree, setTree] = useState<WorkspaceTree | null>(() => eventStreams.peek(host, mux)?.tree ?? null);

  useEffect(() => {
    const stream = eventStreams.get(host, mux);
    setTree(stream.tree);
    return stream.onTree(setTree);
  }, [host, mux]);

  const workspaceId = focus.node?.group.id;
  const pinnedId = pinnedIn(pins, host, mux, workspaceId);
  const pinned = pinnedId ? findNode(tree, pinnedId) : null;
  const node = pinned ?? focus.node;
  if (!node)
    return (
      <div className="rail-empty">
        <p className="rail-empty-title">{t("rail.termEmpty")}</p>
      </div>
    );

  const tabId = hs.tabs.activeId ?? makeTabId(host, mux);
  const prefs = getTerminalPrefs();
  const key = (n: NodeRef | null) => attachmentKey(chooseTarget({ tabId, host, muxChoice: mux, tree, node: n, prefs }));
  const inCenter = centerView(search, focus) === "term" && key(node) === key(focus.node);
  const leaf = node.pane ?? node.child;
  const title = leaf.title || leaf.label || node.child.id;

  return (
    <div className="term-tab" data-testid="rail-terminal">
      <div className="term-tab-bar">
        <span className="term-tab-title" title={title}>
          {pinned ? t("files.termPinned", { name: title }) : t("files.termFollowing", { name: title })}
        </span>
        {pinned ? (
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => pinTerminal(host, mux, node.group.id, null)}>
            {t("files.termUnpin")}
          </button>
        ) : (
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => pinTerminal(host, mux, node.group.id, nodeId(node))}>
            {t("files.termPin")}
          </button>
        )}
      </div>
      {inCenter ? (
        <div className="rail-empty">
          <p className="rail-empty-title">{t("files.termInCenter")}</p>
        </div>
      ) : (
        <TerminalPane
          key={nodeId(node)}
          host={host}
          mux={mux}
          tree={tree}
          node={node}
          label={`${host === "" ? t("center.thisMachine") : splitTarget(host).ssh} — ${title}`}
        />
      )}
    </div>
  );
}
