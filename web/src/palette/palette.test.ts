import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MAX_RECENT_VISITS, paletteItems, readVisits, recordVisit, searchPalette, type HostSource } from "./palette";
import { KEYS } from "../storage/storage";
import type { WorkspaceTree } from "../tree/tree";

const tree = (prefix: string, children: Array<Record<string, unknown>>): WorkspaceTree =>
  ({ kind: "tmux", groups: [{ id: prefix, label: `${prefix}-space`, children }] }) as unknown as WorkspaceTree;

const local: HostSource = {
  host: "",
  mux: "",
  label: "",
  tree: tree("web", [
    { id: "web:1", title: "Refactor relay", agent: "claude", sessionId: "s1", agentStatus: "idle", stateChangeOrder: 9 },
    { id: "web:2", title: "Fix login", agent: "codex", sessionId: "s2", agentStatus: "blocked", stateChangeOrder: 1 },
    { id: "web:3", title: "logs", command: "tail" },
    { id: "web:4", title: "Old chore", agent: "claude", sessionId: "s4", agentStatus: "working", stateChangeOrder: 3 },
  ]),
  servers: [{ name: "vite", port: 5173, cwd: "/src/app/" }, { port: "bad" }, { port: 70000 }],
  pinned: new Set(["|s4"]),
};
const remote: HostSource = {
  host: "dev@box",
  mux: "tmux",
  label: "box",
  tree: tree("api", [{ id: "api:1", title: "Token bucket", agent: "claude", sessionId: "r1", agentStatus: "done", stateChangeOrder: 5 }]),
  servers: [],
  pinned: new Set(),
};

describe("palette items", () => {
  it("orders agents pinned first, then by status and recency, then tabs and previews", () => {
    const items = paletteItems([local]);
    expect(items.map((i) => `${i.kind}:${i.title}`)).toEqual([
      "agent:Old chore",
      "agent:Fix login",
      "agent:Refactor relay",
      "tab:Refactor relay",
      "tab:Fix login",
      "tab:logs",
      "tab:Old chore",
      "preview:vite",
    ]);
    expect(items.at(-1)).toMatchObject({ subtitle: ":5173 · app", preview: { kind: "web", url: "http://localhost:5173", port: 5173 }, visit: "embed:web:http://localhost:5173" });
  });

  it.each([
    ["finds an agent on another host by title", "token", ["agent:Token bucket@dev@box"]],
    ["matches words in any order across title and place", "box bucket", ["agent:Token bucket@dev@box"]],
    ["prefers a title that starts with the query", "fix", ["agent:Fix login@"]],
    ["finds previews by port", "5173", ["preview:vite@"]],
    ["finds nothing for a term nowhere", "relay zzz", []],
  ])("%s", (_name, query, want) => {
    const got = searchPalette(paletteItems([local, remote]), [], query);
    expect(got.map((i) => `${i.kind}:${i.title}@${i.host}`)).toEqual(want);
  });

  it("puts recent picks first, skipping ones that no longer exist", () => {
    const items = paletteItems([local]);
    const got = searchPalette(items, ["web:3", "gone:9", "web:1"], "");
    expect(got.slice(0, 3).map((i) => `${i.kind}:${i.title}`)).toEqual(["recent:logs", "recent:Refactor relay", "agent:Old chore"]);
    // with a query a recent target wins a tie
    expect(searchPalette(items, ["web:4"], "o")[0]!.title).toBe("Old chore");
  });

  it("lists recent previews no server names any more, and refuses odd ones", () => {
    const here = { host: "dev@box", mux: "tmux" };
    const visits = ["embed:web:http://localhost:3000/app", "embed:diff:src/a.ts", "embed:web:javascript:alert(1)", "embed:nope:x", "embed:web:http://localhost:5173"];
    const got = searchPalette(paletteItems([local]), visits, "", 50, here).filter((i) => i.kind === "recent");
    expect(got.map((i) => [i.title, i.preview])).toEqual([
      ["http://localhost:3000/app", { kind: "web", url: "http://localhost:3000/app", port: 3000 }],
      ["src/a.ts", { kind: "diff", url: "src/a.ts" }],
      ["vite", { kind: "web", url: "http://localhost:5173", port: 5173 }],
    ]);
    expect(got[0]!.host).toBe("dev@box");
    expect(searchPalette(paletteItems([local]), visits, "a.ts", 50, here).map((i) => i.title)).toEqual(["src/a.ts"]);
  });
});

describe("recent visits", () => {
  const mem = new Map<string, string>();
  beforeEach(() => vi.stubGlobal("localStorage", { getItem: (k: string) => mem.get(k) ?? null, setItem: (k: string, v: string) => void mem.set(k, v), removeItem: (k: string) => void mem.delete(k) }));
  afterEach(() => {
    vi.unstubAllGlobals();
    mem.clear();
  });

  it("keeps the newest first, once each, at most thirty, and survives junk", () => {
    mem.set(KEYS.recentVisits, "{not json");
    expect(readVisits()).toEqual([]);
    for (let i = 0; i < 40; i++) recordVisit(`n${i}`);
    recordVisit("n35");
    const v = readVisits();
    expect(v).toHaveLength(MAX_RECENT_VISITS);
    expect(v.slice(0, 3)).toEqual(["n35", "n39", "n38"]);
    mem.set(KEYS.recentVisits, JSON.stringify(["a", 3, null, "b"]));
    expect(readVisits()).toEqual(["a", "b"]);
  });
});
