// The All hosts tab's sidebar: agents of every open host tab.
import { useEffect, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { allHostsAgents } from "../../chat/allHosts";
import { pageAttention } from "../../chat/useAttention";
import { eventStreams } from "../../hosts/events";
import { hostsState, machineName } from "../../hosts/hosts";

import { AgentRowText } from "./AgentsList";
import { useNodeMenu } from "./NodeMenu";
import { findNode } from "../../tree/tree";
import { muxKindOf } from "../../terminal/target";
import { IconLaptop, IconServer } from "../icons";
import { useStore } from "../../storage/store";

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
  const hosts = allHostsAgents(tabs, (h, m) => eventStreams.peek(h, m), (h, m) => pageAttention.shown(h, m));
  return (
    <aside className="sidebar" aria-label={t("tabs.allHosts")}>
      <nav className="tree agents" data-testid="all-hosts">
        {hosts.map((h) => (
          <section key={`${h.host}|${h.mux}`} className="group" data-host={h.host} data-offline={h.offline || undefined}>
            <div className="group-head agents-head">
              {h.host === "" ? <IconLaptop size={13} /> : <IconServer size={13} />}
              <span className="group-label">{machineName(h.host, t("connect.thisMachine"))}</span>
              {h.offline ? <span className="host-offline">{t("health.offline")}</span> : <span className="agents-count">{h.rows.length}</span>}
            </div>
            <ul className="children">
              {h.loading && !h.offline && <li className="tree-empty-text">{t("chatView.connecting")}</li>}
              {h.rows.map((r) => (
                <li key={r.key}>
                  <button
                    type="button"
                    className={`node${props.current.host === h.host && props.current.mux === h.mux && props.selectedId === r.nodeId ? " is-selected" : ""}`}
                    onClick={() => props.onPick(h.host, h.mux, r.nodeId)}
                    onContextMenu={(e) => openMenu(e, h.host, h.mux, r.nodeId)}
                    data-node={r.nodeId}
                  >
                    <AgentRowText row={r} />
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </nav>
      {menu.element}
    </aside>
  );
}
