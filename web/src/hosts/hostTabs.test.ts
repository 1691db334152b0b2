import { describe, expect, it } from "vitest";
import { addTab, closeTab, enterSession, MAX_HOST_TABS, parseTabSet, updateTab, type TabSet } from "./hostTabs";

const tab = (host: string, mux = "") => ({ id: `${host}|${mux}`, host, mux });
const hosts = (n: number) => Array.from({ length: n }, (_, i) => tab(`h${i + 1}`));

describe("loading stored host tabs", () => {
  it.each([
    ["missing", null, { tabs: [], activeId: null }],
    ["not JSON", "{oops", { tabs: [], activeId: null }],
    ["tabs not a list", JSON.stringify({ tabs: {}, activeId: "a|" }), { tabs: [], activeId: null }],
    [
      "entries that are not objects or lack text host and mux",
      JSON.stringify({ tabs: [1, "x", null, { host: "a" }, { host: 1, mux: "" }, { host: "a", mux: "" }], activeId: "a|" }),
      { tabs: [tab("a")], activeId: "a|" },
    ],
    [
      "a repeated id keeps the first",
      JSON.stringify({ tabs: [{ host: "a", mux: "tmux", path: "/session/1?view=term" }, { host: "a", mux: "tmux" }], activeId: "a|tmux" }),
      { tabs: [{ ...tab("a", "tmux"), path: "/session/1?view=term" }], activeId: "a|tmux" },
    ],
    [
      "stale activeId reads as none",
      JSON.stringify({ tabs: [{ host: "a", mux: "" }], activeId: "gone|" }),
      { tabs: [tab("a")], activeId: null },
    ],
    [
      "a path beginning // is dropped, the tab kept",
      JSON.stringify({ tabs: [{ host: "a", mux: "", path: "//evil.example/session/x" }, { host: "b", mux: "", path: "/elsewhere" }], activeId: null }),
      { tabs: [tab("a"), tab("b")], activeId: null },
    ],
    [
      "seenMux kept only as text",
      JSON.stringify({ tabs: [{ host: "a", mux: "", seenMux: "herdr:default" }, { host: "b", mux: "", seenMux: 3 }], activeId: null }),
      { tabs: [{ ...tab("a"), seenMux: "herdr:default" }, tab("b")], activeId: null },
    ],
  ])("%s", (_, raw, want) => {
    expect(parseTabSet(raw)).toEqual(want);
  });

  it("drops host tabs past the limit but never the All hosts tab", () => {
    const stored = [...hosts(10).map(({ host, mux }) => ({ host, mux })), { host: "", mux: "", kind: "all" }];
    const set = parseTabSet(JSON.stringify({ tabs: stored, activeId: "h10|" }));
    expect(set.tabs.filter((t) => t.kind !== "all")).toHaveLength(MAX_HOST_TABS);
    expect(set.tabs.at(-1)).toMatchObject({ id: "all", kind: "all" });
    expect(set.activeId).toBeNull();
  });
});

describe("adding tabs", () => {
  it("a tenth host tab replaces the first host tab that is not active", () => {
    const set: TabSet = { tabs: [{ id: "all", host: "", mux: "", kind: "all" }, ...hosts(9)], activeId: "h1|" };
    const next = addTab(set, "h10", "");
    expect(next.tabs.map((t) => t.id)).toEqual(["all", "h1|", "h10|", "h3|", "h4|", "h5|", "h6|", "h7|", "h8|", "h9|"]);
    expect(next.activeId).toBe("h10|");
  });

  it("an existing tab is selected, not duplicated", () => {
    const set: TabSet = { tabs: hosts(3), activeId: "h1|" };
    expect(addTab(set, "h2", "")).toEqual({ tabs: hosts(3), activeId: "h2|" });
  });

  it("entering the session page replaces the host of an active All hosts tab", () => {
    const set: TabSet = { tabs: [tab("a"), { id: "all", host: "", mux: "", kind: "all" }], activeId: "all" };
    const next = enterSession(set, "b", "tmux");
    expect(next.tabs[1]).toMatchObject({ id: "all", host: "b", mux: "tmux" });
    expect(next.tabs).toHaveLength(2);
  });
});

describe("closing tabs", () => {
  it("the only tab cannot be closed", () => {
    const set: TabSet = { tabs: [tab("a")], activeId: "a|" };
    expect(closeTab(set, "a|")).toEqual({ set, switchTo: null });
  });

  it.each([
    ["middle active → the tab before it", "h2|", "h1|"],
    ["first active → the new first tab", "h1|", "h2|"],
  ])("%s", (_, closing, next) => {
    const r = closeTab({ tabs: hosts(3), activeId: closing }, closing);
    expect(r.switchTo?.id).toBe(next);
    expect(r.set.tabs.map((t) => t.id)).not.toContain(closing);
  });

  it("closing an inactive tab switches nothing", () => {
    const r = closeTab({ tabs: hosts(3), activeId: "h1|" }, "h3|");
    expect(r.switchTo).toBeNull();
    expect(r.set.activeId).toBe("h1|");
  });

  it("the All hosts tab showing a closed remote host falls back to this machine", () => {
    const set: TabSet = { tabs: [tab(""), tab("r", "tmux"), { id: "all", host: "r", mux: "tmux", kind: "all" }], activeId: "all" };
    const r = closeTab(set, "r|tmux");
    expect(r.set.tabs.find((t) => t.kind === "all")).toMatchObject({ host: "", mux: "" });
  });
});

describe("remembering a tab's location", () => {
  it.each([
    ["/session/main?view=chat", "/session/main?view=chat"],
    ["//other/session/x", undefined],
    ["/", undefined],
  ])("%s", (path, want) => {
    const set = updateTab({ tabs: [tab("a")], activeId: "a|" }, "a|", { path });
    expect(set.tabs[0]!.path).toBe(want);
  });
});
