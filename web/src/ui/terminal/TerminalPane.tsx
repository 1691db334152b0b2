// The center's terminal for the focused node: what to attach comes from
// src/terminal/target; the node is focused in the multiplexer before its
// terminal first shows.
import { useEffect, useMemo, useState } from "react";
import { focusNode } from "../../api/routes";
import { eventStreams } from "../../hosts/events";
import { hostsState, tabId as makeTabId } from "../../hosts/hosts";

import type { NodeRef, WorkspaceTree } from "../../tree/tree";
import { copyModeOf, type CopyMode } from "../../tree/context";
import { chooseTarget, focusRequest, muxKindOf } from "../../terminal/target";

import { TerminalView } from "./TerminalView";
import { useTerminalPrefs } from "../../terminal/prefs";
import { useStore } from "../../storage/store";

/** Longest wait for the multiplexer's focus before the terminal shows anyway. */
const FOCUS_WAIT_MS = 6_000;
/** Longest wait for a tree to tell the multiplexer kind when the host's choice does not. */
const KIND_WAIT_MS = 3_000;

const choiceNamesKind = (choice: string) => choice === "tmux" || choice.startsWith("tmux:") || choice.startsWith("herdr:");

export function TerminalPane(props: { host: string; mux: string; tree: WorkspaceTree | null; node: NodeRef | null; label: string }) {
  const hs = useStore(hostsState);
  const tabId = hs.tabs.activeId ?? makeTabId(props.host, props.mux);
  const prefs = useTerminalPrefs();
  const nodeId = props.node ? props.node.pane?.id ?? props.node.child.id : "";
  const [shown, setShown] = useState(false);
  const [copyMode, setCopyMode] = useState<CopyMode | undefined>(undefined);
  const [kindWaitOver, setKindWaitOver] = useState(false);
  const kindKnown = choiceNamesKind(props.mux) || !!props.tree || kindWaitOver;

  useEffect(() => {
    setKindWaitOver(false);
    const timer = setTimeout(() => setKindWaitOver(true), KIND_WAIT_MS);
    return () => clearTimeout(timer);
  }, [props.host, props.mux]);

  const target = useMemo(
    () => chooseTarget({ tabId, host: props.host, muxChoice: props.mux, tree: props.tree, node: props.node, prefs }),
    // a new tree object with the same node keeps the target
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tabId, props.host, props.mux, nodeId, props.tree?.kind, props.node?.group.id, prefs.herdrPaneStreams, prefs.tmuxPaneStreams, prefs.hideHerdrSidebar],
  );

  // focus the node in the multiplexer; the first time, the terminal waits for it
  useEffect(() => {
    if (!props.node) {
      setShown(true);
      return;
    }
    let live = true;
    const kind = muxKindOf(props.mux, props.tree);
    const show = () => live && setShown(true);
    const timer = setTimeout(show, FOCUS_WAIT_MS);
    focusNode(props.host, props.mux, focusRequest(kind, props.node))
      .catch(() => undefined)
      .finally(() => {
        clearTimeout(timer);
        show();
      });
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.host, props.mux, nodeId]);

  // the pane's copy mode (for the scroll-to-bottom button)
  useEffect(() => {
    const stream = eventStreams.get(props.host, props.mux);
    const kind = muxKindOf(props.mux, props.tree);
    const read = () => setCopyMode(copyModeOf(stream.latest.get("context"), kind));
    read();
    stream.want("context", true);
    const off = stream.onMember((k) => k === "context" && read());
    return () => {
      off();
      stream.want("context", false);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.host, props.mux]);

  if (!shown || !kindKnown)
    return (
      <div className="terminal-slot" data-testid="terminal-slot" data-status="connecting">
        <div className="terminal-chrome">
          <span className="dot dot-term-connecting" aria-hidden="true" />
          <span className="terminal-label">{props.label}</span>
        </div>
        <div className="terminal-box" />
      </div>
    );
  return <TerminalView target={target} label={props.label} copyMode={copyMode} />;
}
