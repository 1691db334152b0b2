import { describe, expect, it } from "vitest";
import { colorOscs, ColorSchemeState, schemeReport } from "./colorScheme";
import { isCopyKey, isPageChord, terminalKeepsChord, terminalKey, typedText, type TermKey } from "./keys";
import { wheelRoute } from "./wheel";
import { atPathPaste, escapePath, pasteForPaths } from "./shellEscape";
import { safeLink } from "./links";
import { sidebarRequestUrl } from "./sidebar";
import { attachmentKey, chooseTarget, focusRequest, sameTargetTree, streamUrl, type AttachTarget } from "./target";
import type { WorkspaceTree } from "../tree/tree";

const loc = { protocol: "https:", host: "app:1" };

describe("stream URL", () => {
  const base: AttachTarget = { tabId: "t", host: "", mux: "herdr", hideHerdrSidebar: true };
  it.each([
    { name: "herdr session carries hideSidebar", t: base, pane: undefined, q: { mux: "herdr", hideSidebar: "true" } },
    {
      name: "herdr pane carries pane and size, no hideSidebar",
      t: { ...base, streamPane: "p1", host: "me@box" },
      pane: "p1",
      q: { mux: "herdr", pane: "p1", cols: "80", rows: "24", host: "me@box" },
    },
    {
      name: "named tmux server and session; remote always names its host",
      t: { ...base, mux: "tmux" as const, tmuxServer: "work", muxSession: "s 1", host: "a b@h#2222" },
      pane: undefined,
      q: { mux: "tmux:work", muxSession: "s 1", host: "a b@h#2222" },
    },
  ])("$name", ({ t, pane, q }) => {
    const u = new URL(streamUrl(t, pane, { cols: 80, rows: 24 }, loc));
    expect(u.protocol + u.host + u.pathname).toBe("wss:app:1/gateway/v1/pty");
    expect(Object.fromEntries(u.searchParams)).toEqual(q);
  });

  it("the herdr sidebar request names host and session only when set", () => {
    expect(sidebarRequestUrl({ hide: false, host: "" })).toBe("/gateway/v1/pty?mux=herdr&hideSidebar=false");
    expect(sidebarRequestUrl({ hide: true, host: "u@h", muxSession: "w" })).toBe(
      "/gateway/v1/pty?mux=herdr&hideSidebar=true&host=u%40h&muxSession=w",
    );
  });
});

describe("choosing what to attach", () => {
  const tree: WorkspaceTree = {
    kind: "tmux",
    capabilities: { paneFocus: "exact" },
    groups: [
      { id: "g1", children: [{ id: "g1:1", panes: [{ id: "%3" }, { id: "%4", focused: true }] }] },
      { id: "g2", focused: true, children: [{ id: "g2:0", focused: true }] },
    ],
  };
  const prefs = { herdrPaneStreams: false, tmuxPaneStreams: false, hideHerdrSidebar: false };
  const node = { group: tree.groups[0]!, child: tree.groups[0]!.children![0]! };
  it.each([
    { choice: "", n: null, p: prefs, want: { mux: "tmux", muxSession: "g2" } },
    { choice: "tmux:dev", n: node, p: prefs, want: { mux: "tmux", tmuxServer: "dev", muxSession: "g1" } },
    { choice: "tmux", n: node, p: { ...prefs, tmuxPaneStreams: true }, want: { mux: "tmux", muxSession: "g1", streamPane: "g1:1" } },
    { choice: "herdr:default", n: node, p: prefs, want: { mux: "herdr" } },
    { choice: "herdr:work", n: node, p: { ...prefs, herdrPaneStreams: true }, want: { mux: "herdr", muxSession: "work", streamPane: "%4" } },
  ])("choice '$choice'", ({ choice, n, p, want }) => {
    const t = chooseTarget({ tabId: "x", host: "", muxChoice: choice, tree, node: n, prefs: p });
    expect(t).toEqual({ tabId: "x", host: "", hideHerdrSidebar: false, ...want });
  });

  it.each([
    { p: { ...prefs, hideHerdrSidebar: true }, hide: true },
    // control mode could not take this tree's panes, yet it still turns hiding off
    { p: { ...prefs, hideHerdrSidebar: true, herdrPaneStreams: true }, hide: false },
  ])("hiding herdr's sidebar follows control mode: $hide", ({ p, hide }) => {
    const t = chooseTarget({ tabId: "x", host: "", muxChoice: "herdr:default", tree: { kind: "herdr", groups: [] }, node: null, prefs: p });
    expect([t.streamPane, t.hideHerdrSidebar]).toEqual([undefined, hide]);
  });

  it("herdr control mode needs exact pane focus; unknown kind reads as herdr", () => {
    const t = chooseTarget({ tabId: "x", host: "", muxChoice: "", tree: { groups: [] }, node: null, prefs: { ...prefs, herdrPaneStreams: true } });
    expect(t.mux).toBe("herdr");
    expect(t.streamPane).toBeUndefined();
  });

  it("the key leaves the session out in tmux control mode only", () => {
    const t: AttachTarget = { tabId: "t", host: "h", mux: "tmux", muxSession: "s", hideHerdrSidebar: false };
    expect(JSON.parse(attachmentKey(t))).toEqual(["t", "h", "tmux", "", "s", ""]);
    expect(JSON.parse(attachmentKey({ ...t, streamPane: "%1" }))).toEqual(["t", "h", "tmux", "", "", "pane"]);
  });

  it("focus requests name the window without its session", () => {
    expect(focusRequest("tmux", { ...node, pane: { id: "%3" } })).toEqual({ session: "g1", window: "1", paneId: "%3" });
    expect(focusRequest("herdr", node)).toEqual({ workspaceId: "g1", tabId: "g1:1" });
  });
});

describe("trees that choose the same target", () => {
  const pane = (id: string, focused = false) => ({ id, focused, sessionId: `s-${id}` });
  const base: WorkspaceTree = {
    kind: "herdr",
    capabilities: { paneFocus: "exact" },
    groups: [
      { id: "a", focused: true, children: [{ id: "a:1", focused: true, title: "one", panes: [pane("%1"), pane("%2", true)] }, { id: "a:2", title: "two" }] },
      { id: "b", children: [{ id: "b:1", title: "three", agentStatus: "working" }] },
    ],
  };
  const edit = (f: (t: WorkspaceTree) => void) => {
    const t = structuredClone(base);
    f(t);
    return t;
  };
  it.each([
    { name: "another node's title and status", other: edit((t) => ((t.groups[1].children![0].title = "x"), (t.groups[1].children![0].agentStatus = "done"))), same: true },
    { name: "the focused node's own title", other: edit((t) => (t.groups[0].children![0].title = "renamed")), same: true },
    { name: "a new workspace", other: edit((t) => t.groups.push({ id: "c", children: [] })), same: true },
    { name: "the kind", other: edit((t) => (t.kind = "tmux")), same: false },
    { name: "the pane focus capability", other: edit((t) => (t.capabilities = {})), same: false },
    { name: "the focused pane", other: edit((t) => ((t.groups[0].children![0].panes![0].focused = true), (t.groups[0].children![0].panes![1].focused = false))), same: false },
    { name: "the focused tab", other: edit((t) => ((t.groups[0].children![0].focused = false), (t.groups[0].children![1].focused = true))), same: false },
    { name: "the focused workspace", other: edit((t) => ((t.groups[0].focused = false), (t.groups[1].focused = true), (t.groups[1].children![0].focused = true))), same: false },
    { name: "no tree yet", other: null, same: false },
  ])("$name: same $same", ({ other, same }) => {
    expect(sameTargetTree(base, other)).toBe(same);
    // what "same" promises: every choice and mode attaches the same for the tree's own focus
    if (same)
      for (const muxChoice of ["", "tmux", "herdr:work"])
        for (const herdrPaneStreams of [false, true]) {
          const p = { tabId: "x", host: "", muxChoice, node: null, prefs: { herdrPaneStreams, tmuxPaneStreams: false, hideHerdrSidebar: false } };
          expect(chooseTarget({ ...p, tree: other })).toEqual(chooseTarget({ ...p, tree: base }));
        }
  });
});

describe("paths typed into a terminal", () => {
  it.each([
    ["/tmp/a b/é.png", "/tmp/a\\ b/é.png"],
    ["x;$(rm -rf ~)`id`'\"", "x\\;\\$\\(rm\\ -rf\\ \\~\\)\\`id\\`\\'\\\""],
    ["a_b@c%d+e=f:g,h.i/j-k", "a_b@c%d+e=f:g,h.i/j-k"],
    ["tab\there\nnl", "tab\\\there\\\nnl"],
  ])("%j", (path, escaped) => expect(escapePath(path)).toBe(escaped));

  it("joins with spaces and adds one; a Files drag gets one leading @", () => {
    expect(pasteForPaths(["/a", "/b c"])).toBe("/a /b\\ c ");
    expect(atPathPaste("src/my file.ts")).toBe("@src/my\\ file.ts ");
    expect(atPathPaste("@src/x")).toBe("@src/x ");
  });
});

describe("colour-scheme reports", () => {
  it("answers the query by mode and reports changes only while mode 2031 is set", () => {
    expect(schemeReport("dark")).toBe("\x1b[?997;1n");
    const s = new ColorSchemeState();
    expect(s.modeReport()).toBe("\x1b[?2031;2$y");
    expect(s.changeReport("light", { fg: "#000", bg: "#fff" }, true)).toBe("");
    s.setMode([1049, 2031], true);
    expect(s.modeReport()).toBe("\x1b[?2031;1$y");
    expect(s.changeReport("light", { fg: "#000", bg: "#fff" }, false)).toBe("\x1b[?997;2n");
    s.reset();
    expect(s.changeReport("dark", { fg: "#000", bg: "#fff" }, false)).toBe("");
  });

  it.each([
    ["#abc", "#102030", "\x1b]10;rgb:aaaa/bbbb/cccc\x1b\\\x1b]11;rgb:1010/2020/3030\x1b\\"],
    ["#ABCDEF", "#fff", "\x1b]10;rgb:abab/cdcd/efef\x1b\\\x1b]11;rgb:ffff/ffff/ffff\x1b\\"],
    ["rgb(1,2,3)", "#fff", ""],
    ["#abcd", "#fff", ""],
  ])("OSC colours of %s on %s", (fg, bg, want) => expect(colorOscs(fg, bg)).toBe(want));
});

describe("keys", () => {
  const k = (over: Partial<TermKey>): TermKey => ({ type: "keydown", key: "a", shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...over });
  const never = () => false;
  it.each([
    { e: k({ key: "Enter", shiftKey: true }), mac: false, want: { kind: "send", data: "\x1b\r" } },
    { e: k({ key: "Enter", shiftKey: true, isComposing: true }), mac: false, want: { kind: "pass" } },
    { e: k({ key: "Backspace", metaKey: true }), mac: true, want: { kind: "send", data: "\x15" } },
    { e: k({ key: "ArrowLeft", metaKey: true }), mac: true, want: { kind: "send", data: "\x01" } },
    { e: k({ key: "ArrowRight", metaKey: true }), mac: true, want: { kind: "send", data: "\x05" } },
    { e: k({ key: "Backspace", metaKey: true }), mac: false, want: { kind: "pass" } },
    { e: k({ key: "Enter" }), mac: false, want: { kind: "pass" } },
  ])("$e.key shift=$e.shiftKey meta=$e.metaKey mac=$mac", ({ e, mac, want }) => expect(terminalKey(e, mac, never)).toEqual(want));

  it("the toggle-view shortcut is taken from the terminal", () => {
    expect(terminalKey(k({ key: "j", ctrlKey: true }), false, (e) => e.key === "j")).toEqual({ kind: "drop" });
  });

  it.each([
    [k({ key: "b", ctrlKey: true }), false, true],
    [k({ key: "W", ctrlKey: true, shiftKey: true }), false, false],
    [k({ key: "1", ctrlKey: true }), false, false],
    [k({ key: "b", ctrlKey: true }), true, false],
    [k({ key: "b", ctrlKey: true, altKey: true }), false, false],
  ])("a focused terminal keeps %o (mac %s): %s", (e, mac, keeps) => expect(terminalKeepsChord(e, mac)).toBe(keeps));
});

describe("links", () => {
  it.each([
    ["https://example.com/a?b", "https://example.com/a?b"],
    ["http://localhost:3000/", "http://localhost:3000/"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["zorvi://localhost/x", null],
    ["not a url", null],
  ])("%s", (uri, want) => expect(safeLink(uri)).toBe(want));
});

describe("wheel", () => {
  it.each([
    { tracksMouse: true, herdrControl: false, altScreen: true, route: "program" },
    { tracksMouse: true, herdrControl: true, altScreen: false, route: "program" },
    { tracksMouse: false, herdrControl: true, altScreen: true, route: "herdr" },
    { tracksMouse: false, herdrControl: false, altScreen: true, route: "swallow" },
    { tracksMouse: false, herdrControl: false, altScreen: false, route: "emulator" },
  ])("mouse $tracksMouse herdr control $herdrControl alternate screen $altScreen: $route", ({ route, ...s }) =>
    expect(wheelRoute(s)).toBe(route));
});

describe("copy and page keys", () => {
  const k = (e: Partial<TermKey>): TermKey => ({ type: "keydown", key: "", shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...e });
  it.each([
    { e: k({ key: "C", code: "KeyC", ctrlKey: true, shiftKey: true }), mac: false, selected: false, copies: true },
    { e: k({ key: "c", code: "KeyC", ctrlKey: true }), mac: false, selected: true, copies: true },
    { e: k({ key: "c", code: "KeyC", ctrlKey: true }), mac: false, selected: false, copies: false },
    { e: k({ key: "с", code: "KeyC", ctrlKey: true, shiftKey: true }), mac: false, selected: false, copies: true },
    { e: k({ key: "C", code: "KeyC", ctrlKey: true, shiftKey: true }), mac: true, selected: true, copies: false },
    { e: k({ key: "c", code: "KeyC", ctrlKey: true, altKey: true }), mac: false, selected: true, copies: false },
  ])("$e.key ctrl shift=$e.shiftKey mac=$mac selected=$selected: copies $copies", ({ e, mac, selected, copies }) =>
    expect(isCopyKey(e, mac, selected)).toBe(copies));

  it.each([
    { e: k({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true }), mac: false, page: true },
    { e: k({ key: "k", code: "KeyK", ctrlKey: true }), mac: false, page: false },
    { e: k({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true }), mac: true, page: false },
    { e: k({ key: "!", code: "Digit1", ctrlKey: true, shiftKey: true }), mac: false, page: false },
  ])("$e.code shift=$e.shiftKey mac=$mac belongs to the page: $page", ({ e, mac, page }) => expect(isPageChord(e, mac)).toBe(page));

  it.each([
    { e: k({ key: "p" }), text: "p" },
    { e: k({ key: "P", shiftKey: true }), text: "P" },
    { e: k({ key: "Enter" }), text: "\r" },
    { e: k({ key: "é" }), text: "é" },
    { e: k({ key: "p", ctrlKey: true }), text: null },
    { e: k({ key: "Shift", shiftKey: true }), text: null },
    { e: k({ key: "a", isComposing: true }), text: null },
  ])("$e.key types $text", ({ e, text }) => expect(typedText(e)).toBe(text));
});
