// The node context menu of the sidebar, its dialogs and the outcome line.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ApiError } from "../../api/client";
import { createWorktree, gitOp, prepareWorktree, workspaceAction, type PreparedWorktree } from "../../api/routes";
import { togglePinned, readPinned } from "../../chat/agentList";
import { AGENT_SOURCES } from "../../tree/tree";
import type { MuxKind } from "../../terminal/target";
import { closeKind, menuActions, NEEDS_INPUT, rankAgents, requestFor, type ActionId, type ActionInput } from "../../workspace/nodeActions";
import { agentOf, cwdOf, leafOf, muxIdText, worktreePath, type MenuNode } from "../../workspace/nodeTargets";
import { agentNameKey, noteAgentStarted, readAgentNames, readAgentUsage, setAgentName } from "../../workspace/localState";
import { pinTerminal } from "../../workspace/railPins";
import { Dialog, PopupMenu, Spinner } from "../common";
import "../../styles/nodeMenu.css";

export interface NodeMenuContext {
  host: string;
  /** The host's mux choice ("" follows the daemon). */
  muxChoice: string;
  mux: MuxKind;
  onOpen: (nodeId: string, view: "term") => void;
  /** Local names or pins changed. */
  onLocalChange: () => void;
}

type Open = { node: MenuNode; x: number; y: number };
type Asking = { id: ActionId; node: MenuNode; prepared?: PreparedWorktree };
type Outcome = { ok: boolean; text: string };

/** State and element of the menu: `open` shows it for a node at a point. */
export function useNodeMenu(ctx: NodeMenuContext): { open: (node: MenuNode, x: number, y: number) => void; element: ReactNode } {
  const { t } = useTranslation();
  const [menu, setMenu] = useState<Open | null>(null);
  const [asking, setAsking] = useState<Asking | null>(null);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const latest = useRef(ctx);
  latest.current = ctx;

  useEffect(() => {
    if (!outcome?.ok) return;
    const timer = setTimeout(() => setOutcome(null), 4_000);
    return () => clearTimeout(timer);
  }, [outcome]);

  const closeMenu = useCallback(() => setMenu(null), []);
  const failed = useCallback(
    (e: unknown) => {
      const text =
        e instanceof ApiError
          ? e.kind === "unreachable"
            ? t("errors.unreachable")
            : e.kind === "tooOld"
              ? t("errors.tooOld")
              : e.detail || t("errors.status", { status: e.status })
          : String(e);
      setOutcome({ ok: false, text });
    },
    [t],
  );

  const copy = (text: string) =>
    void navigator.clipboard?.writeText(text).then(
      () => setOutcome({ ok: true, text: t("nodeMenu.copied") }),
      () => setOutcome({ ok: false, text: t("nodeMenu.copyFailed") }),
    );

  const send = async (id: ActionId, node: MenuNode, input: ActionInput = {}) => {
    const c = latest.current;
    const req = requestFor(id, node, c.mux, input);
    if (!req) return;
    setBusy(true);
    try {
      if (req.route === "git") await gitOp(c.host, req.cwd, req.op);
      else await workspaceAction(c.host, c.muxChoice, req.route, req.body);
      if (input.agent) noteAgentStarted(input.agent);
      setOutcome({ ok: true, text: t(`nodeMenu.done.${id}`) });
      setAsking(null);
    } catch (e) {
      failed(e);
    } finally {
      setBusy(false);
    }
  };

  const run = async (id: ActionId, node: MenuNode) => {
    const c = latest.current;
    setOutcome(null);
    const leaf = leafOf(node);
    const agent = agentOf(node);
    const key = agentNameKey(c.host, agent?.sessionId || leaf?.id || "");
    switch (id) {
      case "openTerminal":
        if (leaf) c.onOpen(leaf.id, "term");
        return;
      case "copyPath":
        return copy(cwdOf(node));
      case "copySession":
        return copy(agent?.sessionId ?? "");
      case "copyMuxId":
        return copy(muxIdText(c.mux, node, c.muxChoice) ?? "");
      case "copyBranch":
        return copy(node.group.git?.branch ?? "");
      case "pin":
        togglePinned(key);
        c.onLocalChange();
        return;
      case "pinPanel":
        if (leaf) pinTerminal(c.host, c.muxChoice, node.group.id, leaf.id);
        setOutcome({ ok: true, text: t("nodeMenu.done.pinPanel") });
        return;
      case "newWorktree":
        setBusy(true);
        try {
          const prepared = await prepareWorktree(c.host, c.muxChoice, node.group.id);
          setAsking({ id, node, prepared });
        } catch (e) {
          failed(e);
        } finally {
          setBusy(false);
        }
        return;
    }
    if (NEEDS_INPUT.has(id)) setAsking({ id, node });
    else await send(id, node);
  };

  const labelOf = (id: ActionId, node: MenuNode) => {
    if (id === "pin") {
      const agent = agentOf(node);
      const key = agentNameKey(ctx.host, agent?.sessionId || leafOf(node)?.id || "");
      return readPinned().has(key) ? t("agents.unpin") : t("agents.pin");
    }
    if (id === "close") return t(`nodeMenu.close.${closeKind(node)}`);
    return t(`nodeMenu.action.${id}`);
  };

  const element = (
    <>
      {menu && (
        <PopupMenu
          x={menu.x}
          y={menu.y}
          label={t("nodeMenu.label")}
          className="node-menu"
          testId="node-menu"
          items={menuActions(menu.node, ctx.mux).map((id) => ({ id, label: labelOf(id, menu.node), danger: id === "close", onSelect: () => void run(id, menu.node) }))}
          onClose={closeMenu}
        />
      )}
      {asking && <AskDialog asking={asking} host={ctx.host} busy={busy} error={outcome && !outcome.ok ? outcome.text : ""} onCancel={() => (setAsking(null), setOutcome(null))} onSend={send} onLocalChange={ctx.onLocalChange} onWorktree={async (branch, path) => {
        const c = latest.current;
        setBusy(true);
        try {
          await createWorktree(c.host, c.muxChoice, asking.node.group.id, branch, path);
          setOutcome({ ok: true, text: t("nodeMenu.done.newWorktree") });
          setAsking(null);
        } catch (e) {
          failed(e);
        } finally {
          setBusy(false);
        }
      }} />}
      {(busy && !asking) || (outcome && !asking) ? (
        <div className={`node-outcome${outcome && !outcome.ok ? " failed" : ""}`} role={outcome && !outcome.ok ? "alert" : "status"} data-testid="node-outcome">
          {busy ? <Spinner size={12} /> : null}
          <span>{outcome?.text ?? t("nodeMenu.working")}</span>
          {outcome && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => setOutcome(null)} aria-label={t("common.dismiss")}>
              ×
            </button>
          )}
        </div>
      ) : null}
    </>
  );

  const open = useCallback((node: MenuNode, x: number, y: number) => setMenu({ node, x, y }), []);
  return { open, element };
}

function AskDialog(props: {
  asking: Asking;
  host: string;
  busy: boolean;
  error: string;
  onCancel: () => void;
  onSend: (id: ActionId, node: MenuNode, input: ActionInput) => Promise<void>;
  onLocalChange: () => void;
  onWorktree: (branch: string, path: string) => Promise<void>;
}) {
  const { t } = useTranslation();
  const { id, node, prepared } = props.asking;
  const leaf = leafOf(node);
  const agent = agentOf(node);
  const nameKey = agentNameKey(props.host, agent?.sessionId || leaf?.id || "");
  const agents = rankAgents(readAgentUsage(), AGENT_SOURCES);
  const [text, setText] = useState(() =>
    id === "rename" ? (leaf?.label ?? node.group.label ?? "") : id === "nameAgent" ? (readAgentNames()[nameKey] ?? "") : id === "newWorktree" ? (prepared?.branch ?? "") : agents[0] ?? "",
  );
  const [label, setLabel] = useState("");
  const [path, setPath] = useState(prepared?.path ?? "");
  const [pathEdited, setPathEdited] = useState(false);

  const submit = () => {
    if (props.busy) return;
    if (id === "nameAgent") {
      setAgentName(nameKey, text);
      props.onLocalChange();
      props.onCancel();
      return;
    }
    if (id === "newWorktree") return void props.onWorktree(text.trim(), path.trim());
    if (id === "rename") return void props.onSend(id, node, { label: text });
    if (id === "close") return void props.onSend(id, node, {});
    void props.onSend(id, node, { agent: text, label });
  };

  const title = id === "close" ? t(`nodeMenu.confirm.${closeKind(node)}`) : t(`nodeMenu.action.${id}`).replace(/…$/, "");
  const what = leaf?.title || leaf?.label || node.group.label || node.group.id;
  const required = id !== "nameAgent" && id !== "close";
  return (
    <Dialog
      title={title}
      onClose={props.onCancel}
      footer={
        <>
          {props.busy && <Spinner size={12} />}
          <button type="button" className="btn btn-ghost" onClick={props.onCancel}>
            {t("common.cancel")}
          </button>
          <button type="submit" form="node-ask" className={`btn ${id === "close" ? "btn-danger" : "btn-primary"}`} disabled={props.busy || (required && text.trim() === "")} data-testid="node-ask-confirm">
            {id === "close" ? t("nodeMenu.closeConfirm") : t("nodeMenu.ok")}
          </button>
        </>
      }
    >
      <form
        id="node-ask"
        className="node-ask"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        {id === "close" ? (
          <p>{t("nodeMenu.closeText", { name: what })}</p>
        ) : (
          <label className="field">
            <span className="field-label">{t(id === "newWorktree" ? "nodeMenu.branch" : id === "launch" || id === "newAgent" ? "nodeMenu.agentCommand" : "nodeMenu.name")}</span>
            <input
              className="input"
              value={text}
              data-autofocus
              list={id === "launch" || id === "newAgent" ? "node-agents" : undefined}
              onChange={(e) => {
                setText(e.target.value);
                if (id === "newWorktree" && prepared && !pathEdited) setPath(worktreePath(prepared.root, prepared.repoName, e.target.value));
              }}
              data-testid="node-ask-input"
            />
          </label>
        )}
        {(id === "launch" || id === "newAgent") && (
          <datalist id="node-agents">
            {agents.map((a) => (
              <option key={a} value={a} />
            ))}
          </datalist>
        )}
        {id === "newAgent" && (
          <label className="field">
            <span className="field-label">{t("nodeMenu.agentLabel")}</span>
            <input className="input" value={label} onChange={(e) => setLabel(e.target.value)} placeholder={t("nodeMenu.optional")} />
          </label>
        )}
        {id === "newWorktree" && (
          <label className="field">
            <span className="field-label">{t("nodeMenu.path")}</span>
            <input className="input" value={path} onChange={(e) => (setPath(e.target.value), setPathEdited(true))} data-testid="node-ask-path" />
          </label>
        )}
        {props.error && (
          <p className="field-error" role="alert">
            {props.error}
          </p>
        )}
      </form>
    </Dialog>
  );
}
