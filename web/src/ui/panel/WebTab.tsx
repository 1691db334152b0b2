// The right panel's "web" tab: the host's dev servers and simulators and this
// machine's tunneled ports, each opened as a preview or in the browser.
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ApiError } from "../../api/client";
import { forwardPorts, listForwards, onForwardsChanged, unforward, type HostForward } from "../../api/forwards";
import { killServer, simulatorAction, simulatorState } from "../../api/routes";
import { eventStreams } from "../../hosts/events";
import { requestPreview, type PreviewRequest } from "../../previews/previewRequests";
import { previewOrigin } from "../../previews/previewOrigin";
import { openOutside } from "../../previews/previews";
import { waitUntilBooted } from "../../previews/simulatorBoot";
import { isBooted, lastFolder, readServers, readSimulators, serverLabel, type DevServer, type Simulator } from "../../previews/webPanel";
import { Spinner } from "../common";
import { IconGlobe, IconRefresh, IconX } from "../icons";
import { IconExternal, IconPhone, IconPower, IconStop, IconTunnel } from "../preview/previewIcons";
import type { PanelTabProps } from "./panelTab";
import "../../styles/preview.css";

function useStreamMember<T>(host: string, mux: string, member: string, read: (v: unknown) => T): T {
  const [value, setValue] = useState(() => read(eventStreams.peek(host, mux)?.latest.get(member)));
  useEffect(() => {
    const s = eventStreams.get(host, mux);
    setValue(read(s.latest.get(member)));
    return s.onMember((k) => k === member && setValue(read(s.latest.get(member))));
  }, [host, mux, member, read]);
  return value;
}

function useForwards(): [HostForward[], () => void] {
  const [list, setList] = useState<HostForward[]>([]);
  const [n, setN] = useState(0);
  useEffect(() => {
    let live = true;
    void listForwards().then((l) => live && setList(l));
    return () => {
      live = false;
    };
  }, [n]);
  useEffect(() => onForwardsChanged(() => setN((x) => x + 1)), []);
  return [list, () => setN((x) => x + 1)];
}

export function WebTab({ host, mux }: PanelTabProps) {
  const { t } = useTranslation();
  const servers = useStreamMember(host, mux, "servers", readServers);
  const simulators = useStreamMember(host, mux, "simulators", readSimulators);
  const [forwards, refreshForwards] = useForwards();
  const [error, setError] = useState("");
  const [busy, setBusy] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [killed, setKilled] = useState<ReadonlySet<string>>(new Set());

  // a new list from the daemon is the truth again
  useEffect(() => setKilled(new Set()), [servers]);

  const failure = (e: unknown) => {
    if (e instanceof ApiError && e.kind === "tooOld") return t("errors.tooOld");
    if (e instanceof ApiError && e.kind === "status") return e.detail || t("errors.status", { status: e.status });
    return t("errors.unreachable");
  };

  const run = async (key: string, work: () => Promise<unknown>) => {
    setBusy(key);
    setError("");
    try {
      await work();
    } catch (e) {
      setError(failure(e));
    } finally {
      setBusy(null);
    }
  };

  const outside = (req: PreviewRequest) =>
    run(`open:${req.kind}:${req.target}`, async () => {
      const why = await openOutside(req, forwardPorts, (url) => window.open(url, "_blank", "noopener,noreferrer"), location.origin, await previewOrigin());
      if (why) setError(t("preview.badAddress"));
    });

  const serverRequest = (s: DevServer): PreviewRequest => ({ kind: "web", host, target: `http://localhost:${s.port}/`, title: serverLabel(s) });
  const simRequest = (s: Simulator): PreviewRequest => ({
    kind: "simulator",
    host,
    target: s.udid,
    title: s.name,
    ...(s.port !== null ? { ports: [s.port, ...s.helperPorts] } : {}),
  });

  const start = (s: Simulator, action: "boot" | "reboot") =>
    run(`boot:${s.udid}`, async () => {
      await simulatorAction(host, s.udid, action);
      if (await waitUntilBooted(() => simulatorState(host, s.udid))) requestPreview(simRequest(s));
      else setError(t("webPanel.bootTimeout", { name: s.name }));
    });

  const shownServers = servers.filter((s) => !killed.has(s.id));

  return (
    <div className="web-tab" data-testid="web-tab">
      {error && (
        <div className="web-error" role="alert">
          <span>{error}</span>
          <button type="button" className="btn btn-ghost btn-sm btn-icon" aria-label={t("common.dismiss")} onClick={() => setError("")}>
            <IconX size={12} />
          </button>
        </div>
      )}

      <Section title={t("webPanel.servers")} empty={shownServers.length === 0 ? t("webPanel.noServers") : null}>
        {shownServers.map((s) => {
          const sub = [`:${s.port}`, lastFolder(s.cwd), s.docker ? t("webPanel.docker") : ""].filter(Boolean).join(" · ");
          return (
            <Item key={s.id} icon={<IconGlobe size={14} />} name={serverLabel(s)} sub={sub} testId="web-server">
              {confirming === s.id ? (
                <span className="web-confirm">
                  <button
                    type="button"
                    className="btn btn-ghost btn-sm danger"
                    onClick={() => {
                      setConfirming(null);
                      void run(`kill:${s.id}`, async () => {
                        await killServer(host, s.port, s.pid!);
                        setKilled((k) => new Set(k).add(s.id));
                      });
                    }}
                  >
                    {t("webPanel.confirmKill")}
                  </button>
                  <button type="button" className="btn btn-ghost btn-sm" onClick={() => setConfirming(null)}>
                    {t("common.cancel")}
                  </button>
                </span>
              ) : (
                <>
                  <IconButton label={t("webPanel.preview")} onClick={() => requestPreview(serverRequest(s))}>
                    <IconGlobe size={14} />
                  </IconButton>
                  <IconButton label={t("webPanel.openInBrowser")} busy={busy === `open:web:${serverRequest(s).target}`} onClick={() => void outside(serverRequest(s))}>
                    <IconExternal size={14} />
                  </IconButton>
                  {s.pid !== null && (
                    <IconButton label={t("webPanel.kill", { name: serverLabel(s) })} busy={busy === `kill:${s.id}`} onClick={() => setConfirming(s.id)}>
                      <IconStop size={14} />
                    </IconButton>
                  )}
                </>
              )}
            </Item>
          );
        })}
      </Section>

      <Section title={t("webPanel.simulators")} empty={simulators.length === 0 ? t("webPanel.noSimulators") : null}>
        {simulators.map((s) => {
          const booted = isBooted(s);
          const booting = busy === `boot:${s.udid}`;
          const working = booting || busy === `shutdown:${s.udid}`;
          return (
            <Item
              key={s.udid}
              icon={<IconPhone size={14} />}
              name={s.name}
              sub={[s.deviceType, s.runtime].filter(Boolean).join(" · ")}
              badge={<span className={`web-state${booted && !booting ? " booted" : ""}`}>{booting ? t("webPanel.booting") : s.state || "—"}</span>}
              testId="web-simulator"
            >
              {booted ? (
                <>
                  <IconButton label={t("webPanel.preview")} onClick={() => requestPreview(simRequest(s))}>
                    <IconGlobe size={14} />
                  </IconButton>
                  <IconButton label={t("webPanel.openInBrowser")} onClick={() => void outside(simRequest(s))}>
                    <IconExternal size={14} />
                  </IconButton>
                  <IconButton label={t("webPanel.reboot")} busy={working} onClick={() => void start(s, "reboot")}>
                    <IconRefresh size={14} />
                  </IconButton>
                  <IconButton label={t("webPanel.shutdown")} busy={working} onClick={() => void run(`shutdown:${s.udid}`, () => simulatorAction(host, s.udid, "shutdown"))}>
                    <IconStop size={14} />
                  </IconButton>
                </>
              ) : (
                <IconButton label={t("webPanel.boot")} busy={working} onClick={() => void start(s, "boot")}>
                  <IconPower size={14} />
                </IconButton>
              )}
            </Item>
          );
        })}
      </Section>

      <Section
        title={t("webPanel.forwards")}
        empty={forwards.length === 0 ? t("webPanel.noForwards") : null}
        action={
          <IconButton label={t("webPanel.refresh")} onClick={refreshForwards}>
            <IconRefresh size={12} />
          </IconButton>
        }
      >
        {forwards.map((f) => {
          const req: PreviewRequest = { kind: "web", host: "", target: `http://localhost:${f.port}/`, title: `localhost:${f.port}` };
          const key = `${f.host}:${f.port}`;
          return (
            <Item key={key} icon={<IconTunnel size={14} />} name={`localhost:${f.port}`} sub={f.host} testId="web-forward">
              <IconButton label={t("webPanel.preview")} onClick={() => requestPreview(req)}>
                <IconGlobe size={14} />
              </IconButton>
              <IconButton label={t("webPanel.openInBrowser")} onClick={() => void outside(req)}>
                <IconExternal size={14} />
              </IconButton>
              <IconButton
                label={t("webPanel.unforward")}
                busy={busy === `unforward:${key}`}
                onClick={() => void run(`unforward:${key}`, () => unforward(f.host, f.port, typeof f.pid === "number" ? f.pid : 0))}
              >
                <IconStop size={14} />
              </IconButton>
            </Item>
          );
        })}
      </Section>
    </div>
  );
}

function Section(props: { title: string; empty: string | null; action?: ReactNode; children: ReactNode }) {
  return (
    <section aria-label={props.title}>
      <h2 className="web-section-head">
        <span>{props.title}</span>
        {props.action}
      </h2>
      {props.empty ? <p className="web-empty">{props.empty}</p> : <ul className="web-list">{props.children}</ul>}
    </section>
  );
}

function Item(props: { icon: ReactNode; name: string; sub: string; badge?: ReactNode; testId: string; children: ReactNode }) {
  return (
    <li className="web-item" data-testid={props.testId}>
      <span className="web-item-icon">{props.icon}</span>
      <span className="web-item-main">
        <span className="web-item-line">
          <span className="web-item-name" title={props.name}>
            {props.name}
          </span>
          {props.badge}
        </span>
        {props.sub && (
          <span className="web-item-sub" title={props.sub}>
            {props.sub}
          </span>
        )}
      </span>
      <span className="web-item-actions">{props.children}</span>
    </li>
  );
}

function IconButton(props: { label: string; busy?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="btn btn-ghost btn-sm btn-icon" title={props.label} aria-label={props.label} disabled={props.busy} onClick={props.onClick}>
      {props.busy ? <Spinner size={12} /> : props.children}
    </button>
  );
}
