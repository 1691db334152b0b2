// The palette: one search over recent targets, agents, workspace tabs and
// previews of the active host, or of every open host in the All hosts tab.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { readPinned } from "../../chat/agentList";
import { previewAddress } from "../../api/forwards";
import { ApiError } from "../../api/client";
import { eventStreams } from "../../hosts/events";
import { hostsState, machineName } from "../../hosts/hosts";
import { activeTab } from "../../hosts/hostTabs";
import { paletteItems, readVisits, recordVisit, searchPalette, type HostSource, type PaletteItem } from "../../palette/palette";
import { onPaletteCommand } from "../../palette/paletteControl";
import { requestPreview } from "../../previews/previewRequests";
import { Spinner, useFocusTrap } from "../common";
import { IconChat, IconGlobe, IconLayers, IconSearch, IconTerminal } from "../icons";
import "../../styles/palette.css";
import { useStore } from "../../storage/store";

const ICON = { recent: IconChat, agent: IconChat, tab: IconTerminal, preview: IconGlobe } as const;

/** The hosts the palette searches: every open host in the All hosts tab, else the active one. */
function useSources(open: boolean, host: string, mux: string): HostSource[] {
  const { t } = useTranslation();
  const hs = useStore(hostsState);
  const [tick, setTick] = useState(0);
  const all = activeTab(hs.tabs)?.kind === "all";
  const hosts = useMemo(() => {
    if (!all) return [{ host, mux }];
    const seen = new Set<string>();
    return hs.tabs.tabs
      .filter((tab) => tab.kind !== "all")
      .filter((tab) => {
        const k = JSON.stringify([tab.host, tab.mux]);
        return seen.has(k) ? false : (seen.add(k), true);
      })
      .map((tab) => ({ host: tab.host, mux: tab.mux }));
  }, [all, hs.tabs.tabs, host, mux]);

  useEffect(() => {
    if (!open) return;
    const bump = () => setTick((n) => n + 1);
    const offs = hosts.flatMap((h) => {
      const s = eventStreams.get(h.host, h.mux);
      return [s.onTree(bump), s.onMember(bump)];
    });
    return () => offs.forEach((off) => off());
  }, [open, hosts]);

  return useMemo(() => {
    void tick;
    const pinned = readPinned();
    return hosts.map((h) => {
      const s = eventStreams.peek(h.host, h.mux);
      return { ...h, label: all ? machineName(h.host, t("connect.thisMachine")) : "", tree: s?.tree ?? null, servers: s?.latest.get("servers"), pinned };
    });
  }, [hosts, tick, all, t]);
}

export function Palette(props: { host: string; mux: string; onPickNode: (host: string, mux: string, nodeId: string) => void }) {
  const [open, setOpen] = useState(false);
  useEffect(
    () =>
      onPaletteCommand((cmd) => setOpen((was) => (cmd === "toggle" ? !was : cmd === "open"))),
    [],
  );
  if (!open) return null;
  return <PaletteDialog {...props} onClose={() => setOpen(false)} />;
}

function PaletteDialog(props: { host: string; mux: string; onPickNode: (host: string, mux: string, nodeId: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const sources = useSources(true, props.host, props.mux);
  const all = sources.length > 1 || sources.some((s) => s.label !== "");
  const visits = useMemo(() => readVisits(), []);
  const results = useMemo(() => searchPalette(paletteItems(sources), visits, query, 50, { host: props.host, mux: props.mux }), [sources, visits, query, props.host, props.mux]);
  useFocusTrap(box, props.onClose);

  useEffect(() => setActive(0), [query]);
  useEffect(() => {
    list.current?.querySelector<HTMLElement>(`[data-index="${active}"]`)?.scrollIntoView({ block: "nearest" });
  }, [active]);

  const pick = async (item: PaletteItem | undefined) => {
    if (!item || busy) return;
    recordVisit(item.visit);
    if (item.nodeId !== undefined) {
      props.onClose();
      props.onPickNode(item.host, item.mux, item.nodeId);
      return;
    }
    if (!item.preview) return;
    setBusy(true);
    setError("");
    try {
      // a remote host's server is reached through a forward of its port
      if (item.preview.port !== undefined) await previewAddress(item.host, item.preview.port);
      requestPreview({ kind: item.preview.kind, host: item.host, target: item.preview.url, title: item.title });
      props.onClose();
    } catch (e) {
      setError(e instanceof ApiError ? e.detail || (e.kind === "unreachable" ? t("errors.unreachable") : t("errors.status", { status: e.status })) : t("errors.unreachable"));
    } finally {
      setBusy(false);
    }
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const n = results.length;
    if (e.key === "ArrowDown" && n) setActive((i) => (i + 1) % n);
    else if (e.key === "ArrowUp" && n) setActive((i) => (i - 1 + n) % n);
    else if (e.key === "Home" && n) setActive(0);
    else if (e.key === "End" && n) setActive(n - 1);
    else if (e.key === "Enter") void pick(results[active]);
    else return;
    e.preventDefault();
  };

  let lastKind = "";
  return (
    <div className="dialog-backdrop palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div className="palette" role="dialog" aria-modal="true" aria-label={t("palette.title")} ref={box}>
        <div className="palette-search">
          <IconSearch size={15} />
          <input
            className="palette-input"
            autoFocus
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-list"
            aria-activedescendant={results[active] ? `palette-item-${active}` : undefined}
            aria-autocomplete="list"
            placeholder={all ? t("palette.placeholderAll") : t("palette.placeholder")}
            aria-label={t("palette.title")}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onKey}
            spellCheck={false}
          />
          {busy && <Spinner size={13} />}
        </div>
        {error && (
          <p className="palette-error" role="alert">
            {error}
          </p>
        )}
        <ul className="palette-list" id="palette-list" role="listbox" ref={list} aria-label={t("palette.results")}>
          {results.length === 0 && <li className="palette-empty">{query ? t("palette.noMatch") : t("palette.nothing")}</li>}
          {results.map((item, i) => {
            const Icon = item.kind === "recent" && item.preview ? IconLayers : ICON[item.kind];
            const head = query === "" && item.kind !== lastKind ? item.kind : null;
            lastKind = item.kind;
            return (
              <li key={item.id} role="presentation">
                {head && (
                  <div className="palette-group" role="presentation">
                    {t(`palette.group.${head}`)}
                  </div>
                )}
                <div
                  id={`palette-item-${i}`}
                  data-index={i}
                  data-kind={item.kind}
                  role="option"
                  aria-selected={i === active}
                  className={`palette-item${i === active ? " is-active" : ""}`}
                  onMouseMove={() => i !== active && setActive(i)}
                  onClick={() => void pick(item)}
                >
                  <Icon size={14} className="palette-icon" />
                  {item.status && <span className={`status status-${item.status}`} title={t(`status.${item.status}`)} />}
                  <span className="palette-text">
                    <span className="palette-title">{item.title}</span>
                    {item.subtitle && <span className="palette-sub">{item.subtitle}</span>}
                  </span>
                  <span className="palette-kind">{t(`palette.kind.${item.kind}`)}</span>
                </div>
              </li>
            );
          })}
        </ul>
        <div className="palette-foot" aria-hidden="true">
          <span>
            <kbd className="kbd">↑</kbd> <kbd className="kbd">↓</kbd> {t("palette.move")}
          </span>
          <span>
            <kbd className="kbd">↵</kbd> {t("palette.open")}
          </span>
          <span>
            <kbd className="kbd">Esc</kbd> {t("palette.close")}
          </span>
        </div>
      </div>
    </div>
  );
}
