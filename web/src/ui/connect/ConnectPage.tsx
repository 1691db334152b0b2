// "/": pick the machine to work with.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { checkAll, checkEntry, clearProblem, connectState, pick, refreshHosts, type EntryStatus } from "../../hosts/connect";
import { MachineStatus } from "../MachineStatus";
import { composeTarget, splitTarget, targetLabel, DEFAULT_DAEMON_PORT, type ComposeError } from "../../hosts/hostTarget";
import { machineName, machineTarget } from "../../hosts/hosts";

import { Dialog, PopupMenu, Spinner, CopyButton, type MenuItem } from "../common";
import { IconArrowRight, IconLaptop, IconMore, IconPlus, IconRefresh, IconServer, Logo } from "../icons";
import { ProblemNotice } from "../ProblemNotice";
import { ThemeToggle } from "../ThemeToggle";
import { LanguagePicker } from "../LanguagePicker";
import { getHostNames, removeRecentHost, replaceRecentHost, setHostName } from "../../hosts/hostPrefs";
import { useStore } from "../../storage/store";
import { getLocalHostname } from "../../api/version";

export const INSTALL_COMMANDS = ["curl -fsSL https://get.zorvi.dev/hook | sh", "zorvi-hook serve"];

export function ConnectPage() {
  const { t } = useTranslation();
  const state = useStore(connectState);
  const [menu, setMenu] = useState<{ host: string; x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [, bump] = useState(0);

  useEffect(() => {
    refreshHosts();
    void checkAll();
  }, []);

  const localLabel = t("connect.thisMachine");
  const names = getHostNames();
  const problem = state.problem;

  const menuItems = (host: string): MenuItem[] => {
    const items: MenuItem[] = [{ label: t("connect.rename"), onSelect: () => setRenaming(host) }];
    if (names[host]) items.push({ label: t("connect.resetName"), onSelect: () => (setHostName(host, ""), bump((n) => n + 1)) });
    if (host !== "") {
      items.push({ label: t("connect.editHost"), onSelect: () => setEditing(host) });
      items.push({
        label: t("connect.removeHost"),
        danger: true,
        onSelect: () => {
          removeRecentHost(host);
          refreshHosts();
        },
      });
    }
    return items;
  };

  return (
    <main className="connect">
      <header className="connect-top">
        <div className="brand">
          <Logo />
          <span className="brand-name">Zorvi</span>
        </div>
        <div className="top-actions">
          <LanguagePicker />
          <ThemeToggle />
        </div>
      </header>

      <section className="connect-body">
        <h1 className="connect-title">{t("connect.title")}</h1>
        <p className="connect-sub">{t("connect.subtitle")}</p>

        <ul className="machine-list" aria-label={t("connect.machines")}>
          {state.hosts.map((host) => (
            <MachineRow
              key={host || "local"}
              host={host}
              name={names[host] ?? ""}
              localLabel={localLabel}
              status={state.status[host]}
              picking={state.picking}
              renaming={renaming === host}
              onRenamed={(name) => {
                if (name !== null) setHostName(host, name);
                setRenaming(null);
              }}
              onPick={() => void pick(host)}
              onMenu={(x, y) => setMenu({ host, x, y })}
            />
          ))}
        </ul>

        <div className="hint-line">
          <button type="button" className="link-btn" onClick={() => void checkAll()} disabled={state.picking !== null}>
            <IconRefresh size={13} /> {t("connect.recheck")}
          </button>
        </div>

        {problem && problem.host !== "" && (
          <ProblemNotice
            problem={problem}
            name={machineName(problem.host, localLabel)}
            busy={state.picking !== null}
            onRetry={() => void pick(problem.host)}
            onClose={clearProblem}
            takeFocus
          />
        )}
        {problem && problem.host === "" && problem.kind === "outdated" && (
          <ProblemNotice problem={problem} name={machineName("", localLabel)} onClose={clearProblem} takeFocus />
        )}

        <AddMachine
          key={editing ?? "new"}
          editing={editing}
          disabled={state.picking !== null}
          onDone={() => setEditing(null)}
        />
      </section>

      {menu && (
        <PopupMenu
          x={menu.x}
          y={menu.y}
          items={menuItems(menu.host)}
          onClose={() => setMenu(null)}
          label={t("connect.machineMenu")}
          returnTo={() => document.querySelector<HTMLElement>('[data-testid="machine"] .machine-main')}
        />
      )}
      {problem && problem.host === "" && problem.kind === "unreachable" && (
        <InstallDialog
          busy={state.picking !== null}
          onClose={clearProblem}
          onRetry={() => {
            void pick("");
          }}
        />
      )}
    </main>
  );
}

function MachineRow(props: {
  host: string;
  name: string;
  localLabel: string;
  status: EntryStatus | undefined;
  picking: string | null;
  renaming: boolean;
  onRenamed: (name: string | null) => void;
  onPick: () => void;
  onMenu: (x: number, y: number) => void;
}) {
  const { t } = useTranslation();
  const local = props.host === "";
  const title = machineName(props.host, props.localLabel);
  const { ssh, address } = machineTarget(props.host);
  const sub = local
    ? props.name || getLocalHostname()
      ? props.localLabel
      : address
    : props.name
      ? targetLabel(props.host)
      : t("connect.overSsh");
  const full = local ? t("machine.localTarget", { address }) : t("machine.remoteTarget", { ssh, address });
  const busy = props.picking === props.host;
  const disabled = props.picking !== null && !busy;
  return (
    <li
      className={`machine${busy ? " is-busy" : ""}${disabled ? " is-disabled" : ""}`}
      data-host={props.host}
      data-testid="machine"
      onContextMenu={(e) => {
        e.preventDefault();
        props.onMenu(e.clientX, e.clientY);
      }}
    >
      {props.renaming ? (
        <div className="machine-main">
          <span className="machine-icon">{local ? <IconLaptop size={18} /> : <IconServer size={18} />}</span>
          <RenameField initial={props.name} placeholder={title} onDone={props.onRenamed} />
        </div>
      ) : (
        <button
          type="button"
          className="machine-main"
          onClick={props.onPick}
          aria-disabled={props.picking !== null}
          aria-busy={busy}
          title={full}
          aria-description={full}
        >
          <span className="machine-icon">{local ? <IconLaptop size={18} /> : <IconServer size={18} />}</span>
          <span className="machine-text">
            <span className="machine-name">{title}</span>
            <span className="machine-sub">{sub}</span>
          </span>
          <span className="machine-status">
            {busy ? (
              <span className="badge badge-muted">
                <Spinner size={10} /> {t("connect.connecting")}
              </span>
            ) : (
              <MachineStatus status={props.status} />
            )}
          </span>
          <IconArrowRight className="machine-go" size={16} />
        </button>
      )}
      <button
        type="button"
        className="btn btn-ghost btn-icon machine-more"
        aria-label={t("connect.machineMenu")}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          props.onMenu(r.left, r.bottom + 4);
        }}
      >
        <IconMore />
      </button>
    </li>
  );
}

function RenameField(props: { initial: string; placeholder: string; onDone: (name: string | null) => void }) {
  const { t } = useTranslation();
  const [v, setV] = useState(props.initial);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  return (
    <input
      ref={ref}
      className="input rename-input"
      value={v}
      aria-label={t("connect.nickname")}
      placeholder={props.placeholder}
      onChange={(e) => setV(e.target.value)}
      onBlur={() => props.onDone(v)}
      onKeyDown={(e) => {
        if (e.key === "Enter") props.onDone(v);
        if (e.key === "Escape") props.onDone(null);
      }}
    />
  );
}

const COMPOSE_ERRORS: Record<ComposeError, string> = {
  emptyHost: "connect.errEmptyHost",
  badHost: "connect.errBadHost",
  badPort: "connect.errBadPort",
};

function AddMachine(props: { editing: string | null; disabled: boolean; onDone: () => void }) {
  const { t } = useTranslation();
  const initial = props.editing ? splitTarget(props.editing) : null;
  const [ssh, setSsh] = useState(initial?.ssh ?? "");
  const [port, setPort] = useState(initial && initial.port !== DEFAULT_DAEMON_PORT ? String(initial.port) : "");
  const [error, setError] = useState<string | null>(null);
  const sshRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.editing) sshRef.current?.focus();
  }, [props.editing]);

  const submit = () => {
    const r = composeTarget(ssh, port);
    if (!r.ok) {
      setError(t(COMPOSE_ERRORS[r.error]));
      return;
    }
    setError(null);
    if (props.editing) {
      replaceRecentHost(props.editing, r.target);
      refreshHosts();
      props.onDone();
      void checkEntry(r.target);
      return;
    }
    void pick(r.target);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") submit();
    if (e.key === "Escape") {
      (e.target as HTMLElement).blur();
      setError(null);
      if (props.editing) props.onDone();
    }
  };
  return (
    <section className="add-machine" aria-label={t("connect.addTitle")}>
      <h2 className="section-title">{props.editing ? t("connect.editTitle") : t("connect.addTitle")}</h2>
      <div className="add-row">
        <label className="field grow">
          <span className="field-label">{t("connect.sshLabel")}</span>
          <input
            ref={sshRef}
            className="input"
            value={ssh}
            placeholder={t("connect.sshPlaceholder")}
            spellCheck={false}
            autoCapitalize="off"
            autoComplete="off"
            onChange={(e) => setSsh(e.target.value)}
            onKeyDown={onKey}
            data-testid="add-ssh"
          />
        </label>
        <label className="field port">
          <span className="field-label">{t("connect.portLabel")}</span>
          <input
            className="input mono"
            value={port}
            inputMode="numeric"
            placeholder={String(DEFAULT_DAEMON_PORT)}
            maxLength={5}
            onChange={(e) => setPort(e.target.value.replace(/[^0-9]/g, "").slice(0, 5))}
            onKeyDown={onKey}
            data-testid="add-port"
          />
        </label>
        <button type="button" className="btn btn-primary add-btn" onClick={submit} disabled={props.disabled}>
          {props.editing ? t("common.save") : <><IconPlus size={14} /> {t("connect.connect")}</>}
        </button>
        {props.editing && (
          <button type="button" className="btn btn-ghost add-btn" onClick={props.onDone}>
            {t("common.cancel")}
          </button>
        )}
      </div>
      {error && <p className="field-error" role="alert">{error}</p>}
      <p className="field-help">{t("connect.addHelp")}</p>
    </section>
  );
}

function InstallDialog(props: { busy: boolean; onClose: () => void; onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <Dialog
      title={t("install.title")}
      onClose={props.onClose}
      footer={
        <>
          <button type="button" className="btn btn-ghost" onClick={props.onClose}>
            {t("common.close")}
          </button>
          <button type="button" className="btn btn-primary" onClick={props.onRetry} disabled={props.busy}>
            {props.busy ? <Spinner size={12} /> : <IconRefresh size={14} />} {t("install.retry")}
          </button>
        </>
      }
    >
      <p>{t("install.body")}</p>
      <ol className="steps">
        {INSTALL_COMMANDS.map((cmd, i) => (
          <li key={cmd}>
            <span className="step-label">{t(i === 0 ? "install.step1" : "install.step2")}</span>
            <div className="code-line">
              <code>{cmd}</code>
              <CopyButton text={cmd} label={t("common.copy")} copiedLabel={t("common.copied")} />
            </div>
          </li>
        ))}
      </ol>
    </Dialog>
  );
}
