import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Child, Group } from "../tree/tree";

import { closeKind, menuActions, rankAgents, requestFor, type ActionId } from "./nodeActions";
import { moveTarget, muxIdText, worktreePath, type MenuNode } from "./nodeTargets";
import { moveBefore, noteAgentStarted, orderGroups, readAgentNames, readAgentUsage, readSpaceOrder, setAgentName, writeSpaceOrder } from "./localState";
import { MemoryStore } from "../storage/memoryStore";

const agentTab: Child = { id: "web:2", title: "Fix login", cwd: "/src/web", agent: "claude", sessionId: "s-1", agentStatus: "idle" };
const shellTab: Child = { id: "web:3", title: "zsh", cwd: "/src/web", panes: [{ id: "%4", cwd: "/src/web/api" }, { id: "%5" }] };
const group: Group = { id: "web", label: "web", git: { branch: "feat/x", upstream: "origin/feat/x" }, children: [agentTab, shellTab] };
const ws: MenuNode = { level: "workspace", group };
const tab: MenuNode = { level: "tab", group, child: agentTab };
const shell: MenuNode = { level: "tab", group, child: shellTab };
const pane: MenuNode = { level: "pane", group, child: shellTab, pane: shellTab.panes![0]! };

describe("daemon requests of the node menu", () => {
  it.each<[string, ActionId, MenuNode, "tmux" | "herdr", object, unknown]>([
    ["close a tmux window", "close", tab, "tmux", {}, { route: "close", body: { session: "web", window: "2" } }],
    ["close a herdr tab", "close", tab, "herdr", {}, { route: "close", body: { tabId: "web:2" } }],
    ["close a pane", "close", pane, "tmux", {}, { route: "close", body: { paneId: "%4" } }],
    ["close a tmux session", "close", ws, "tmux", {}, { route: "close", body: { session: "web" } }],
    ["close a herdr workspace", "close", ws, "herdr", {}, { route: "close", body: { workspaceId: "web" } }],
    ["rename trims the label", "rename", tab, "tmux", { label: "  api  " }, { route: "rename", body: { session: "web", window: "2", label: "api" } }],
    ["run an agent in a pane", "launch", pane, "herdr", { agent: "codex" }, { route: "launch", body: { paneId: "%4", agent: "codex" } }],
    ["new agent in the node's workspace and folder", "newAgent", pane, "tmux", { agent: "claude", label: "" }, { route: "create", body: { session: "web", cwd: "/src/web/api", agent: "claude" } }],
    ["new agent keeps a label", "newAgent", tab, "herdr", { agent: "claude", label: "review" }, { route: "create", body: { workspaceId: "web", cwd: "/src/web", agent: "claude", label: "review" } }],
    ["new terminal opens in the node's folder", "newTerminal", tab, "tmux", {}, { route: "create", body: { session: "web", cwd: "/src/web" } }],
    ["new tab takes the workspace only", "newTab", pane, "herdr", {}, { route: "create", body: { workspaceId: "web" } }],
    ["new pane beside a window", "newPane", shell, "tmux", {}, { route: "create", body: { session: "web", window: "3" } }],
    ["publish pushes", "gitPublish", ws, "tmux", {}, { route: "git", cwd: "/src/web", op: "push" }],
    ["copying sends nothing", "copyPath", tab, "tmux", {}, null],
  ])("%s", (_, id, node, mux, input, want) => {
    expect(requestFor(id, node, mux, input)).toEqual(want);
  });
});

describe("which actions a node offers", () => {
  it("an agent tab can be named, pinned and its session copied, but not given an agent", () => {
    const list = menuActions(tab, "tmux");
    expect(list).toEqual(expect.arrayContaining(["nameAgent", "copySession", "pin", "copyMuxId", "newPane", "gitPush", "close"]));
    expect(list).not.toContain("launch");
    expect(list).not.toContain("newWorktree");
  });
  it("a workspace has no leaf actions; herdr offers a worktree unless it is one", () => {
    const list = menuActions(ws, "herdr");
    expect(list).not.toContain("openTerminal");
    expect(list).not.toContain("copyMuxId");
    expect(list).toContain("newWorktree");
    expect(menuActions({ level: "workspace", group: { ...group, worktree: { checkoutPath: "/w" } } }, "herdr")).not.toContain("newWorktree");
  });
  it("a branch without upstream is published; no branch, no git", () => {
    expect(menuActions({ level: "workspace", group: { ...group, git: { branch: "main" } } }, "tmux")).toContain("gitPublish");
    expect(menuActions({ level: "workspace", group: { ...group, git: undefined } }, "tmux").filter((a) => a.startsWith("git"))).toEqual([]);
  });
  it.each<[MenuNode, string]>([[ws, "workspace"], [tab, "agent"], [shell, "tab"], [pane, "pane"]])("close names what it removes", (n, kind) => {
    expect(closeKind(n)).toBe(kind);
  });
});

describe("multiplexer ids and moves", () => {
  it.each<[MenuNode, "tmux" | "herdr", string, string | null]>([
    [pane, "tmux", "tmux", "tmux pane %4"],
    [tab, "tmux", "tmux:work", "tmux window web:2"],
    [tab, "herdr", "herdr:default", "herdr tab web:2"],
    [pane, "herdr", "herdr:night", "herdr pane %4 --session night"],
    [ws, "herdr", "", null],
  ])("%#", (n, mux, choice, want) => {
    expect(muxIdText(mux, n, choice)).toBe(want);
  });
  it("moves name a herdr workspace or tab, or a tmux window; tmux sessions have no order", () => {
    expect(moveTarget("herdr", ws, 2)).toEqual({ workspaceId: "web", index: 2 });
    expect(moveTarget("herdr", tab, 0)).toEqual({ tabId: "web:2", index: 0 });
    expect(moveTarget("tmux", tab, 1)).toEqual({ session: "web", window: "2", index: 1 });
    expect(moveTarget("tmux", ws, 1)).toBeNull();
  });
});

describe("worktree checkout path for a typed branch", () => {
  it.each([
    ["/home/dev/wt/", "app", "Feat/Login Page", "/home/dev/wt/app/feat-login-page"],
    ["~/wt", "app", "--fix--", "~/wt/app/fix"],
    ["C:\\wt\\", "app", "ünïcode", "C:\\wt\\app\\n-code"],
    ["/wt", "app", "///", "/wt/app/worktree"],
  ])("%s + %s", (root, repo, branch, want) => {
    expect(worktreePath(root, repo, branch)).toBe(want);
  });
});


describe("state kept on this device", () => {
  let mem: MemoryStore;
  beforeEach(() => vi.stubGlobal("localStorage", (mem = new MemoryStore())));

  it("the user's workspace order survives; new workspaces follow in the daemon's order", () => {
    writeSpaceOrder("box", "tmux", moveBefore(["a", "b", "c"], "c", "a"));
    writeSpaceOrder("", "", ["x"]);
    const order = readSpaceOrder("box", "tmux");
    expect(order).toEqual(["c", "a", "b"]);
    expect(orderGroups([{ id: "a" }, { id: "new" }, { id: "b" }, { id: "c" }], order).map((g) => g.id)).toEqual(["c", "a", "b", "new"]);
    expect(moveBefore(["a", "b", "c"], "a", null)).toEqual(["b", "c", "a"]);
  });
  it("garbage in storage reads as nothing", () => {
    mem.setItem("zorvi.sidebar.spaceOrder", '{"box|tmux": "abc"}');
    mem.setItem("zorvi.agentNames", '{"a": 3, "b": " "}');
    mem.setItem("zorvi.agentUsage", '{"counts": {"claude": "many"}, "last": 4}');
    expect(readSpaceOrder("box", "tmux")).toEqual([]);
    expect(readAgentNames()).toEqual({});
    expect(readAgentUsage()).toEqual({ counts: {} });
  });
  it("an empty name removes the agent's name", () => {
    setAgentName("box|s-1", " Reviewer ");
    expect(readAgentNames()).toEqual({ "box|s-1": "Reviewer" });
    expect(setAgentName("box|s-1", "")).toEqual({});
  });
  it("agent commands rank the last used first, then by use", () => {
    noteAgentStarted("codex");
    noteAgentStarted("codex");
    noteAgentStarted("gemini");
    expect(rankAgents(readAgentUsage(), ["claude", "codex"])).toEqual(["gemini", "codex", "claude"]);
  });
});
