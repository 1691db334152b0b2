// Host tabs and the chat send path on the session page, in Chromium.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BASE, control, openBrowser, requestLog, resetStandIn, seedStorage, watchReactCommits, web, type Browser } from "./harness";

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  b = await openBrowser();
});
afterEach(async () => {
  await b.close();
});

const tabIds = () => b.page.locator('[data-testid="host-tab"]').evaluateAll((els) => els.map((e) => e.getAttribute("data-tab-id")));
const activeTabId = () => b.page.locator('[data-testid="host-tab"]:has([aria-selected="true"])').getAttribute("data-tab-id");

describe("host tabs", () => {
  it("a tenth tab replaces the first inactive one", async () => {
    const remotes = Array.from({ length: 9 }, (_, i) => `h${i + 1}`);
    await web({ hosts: Object.fromEntries(remotes.map((h) => [h, { version: "0.5.0" }])) });
    const tabs = [{ id: "|", host: "", mux: "" }, ...remotes.slice(0, 8).map((h) => ({ id: `${h}|`, host: h, mux: "" }))];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }), "zorvi.recentHosts": JSON.stringify(["h9"]) });
    await b.page.goto(BASE + "/session/main?view=term");
    await expect.poll(tabIds).toHaveLength(9);

    await b.page.getByTestId("tab-add").click();
    await b.page.getByTestId("machine-picker").locator('[data-host="h9"]').click();
    await expect.poll(activeTabId).toBe("h9|");
    expect(await tabIds()).toEqual(["|", "h9|", "h2|", "h3|", "h4|", "h5|", "h6|", "h7|", "h8|"]);
    const stored = await b.page.evaluate(() => JSON.parse(localStorage.getItem("zorvi.hostTabs") ?? "{}"));
    expect(stored.tabs.map((t: { id: string }) => t.id)).toEqual(["|", "h9|", "h2|", "h3|", "h4|", "h5|", "h6|", "h7|", "h8|"]);
  });

  it("a switch shows the tab's own node with its host from the first render on, never the last tab's", async () => {
    const treeOf = (p: string, name: string) => ({
      kind: "tmux",
      capabilities: {},
      groups: [{ id: p, label: name, focused: true, children: [1, 2, 3].map((n) => ({ id: `${p}:${n}`, label: String(n), title: `${name} ${n}`, focused: n === 1, cwd: "/tmp", command: "zsh" })) }],
    });
    await web({ hosts: { "": { version: "0.5.0", tree: treeOf("l", "local") }, dev1: { version: "0.5.0", tree: treeOf("r", "remote") } } });
    // each tab remembers a node other than its host's focused one, so a render that pairs a host with another tab's location shows a wrong node
    const tabs = [
      { id: "|", host: "", mux: "", path: "/session/main?view=term&node=l%3A2" },
      { id: "dev1|", host: "dev1", mux: "", path: "/session/main?view=term&node=r%3A3" },
    ];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }), "zorvi.recentHosts": JSON.stringify(["dev1"]) });
    // what the page shows after each render of the session page
    await watchReactCommits(b.page);
    await b.page.addInitScript(() => {
      const w = window as unknown as { __shown: unknown[]; __onCommit: (root: Fiber) => void };
      w.__shown = [];
      const seen = new WeakSet<object>();
      type Fiber = { tag: number; memoizedProps?: { className?: string }; memoizedState: object; return: Fiber; child?: Fiber; sibling?: Fiber };
      w.__onCommit = (root) => {
        const stack: Fiber[] = [root];
        let page: Fiber | undefined;
        while (stack.length && !page) {
          const f = stack.pop()!;
          if (f.tag === 5 && f.memoizedProps?.className === "session") page = f.return;
          if (f.sibling) stack.push(f.sibling);
          if (f.child) stack.push(f.child);
        }
        // the page's hook state is new only when the page itself rendered
        if (!page || seen.has(page.memoizedState)) return;
        seen.add(page.memoizedState);
        w.__shown.push({
          tab: document.querySelector('[data-testid="host-tab"]:has([aria-selected="true"])')?.getAttribute("data-tab-id"),
          node: document.querySelector('[data-testid="workspace-tree"] .is-selected')?.getAttribute("data-node"),
          title: document.querySelector(".center-name")?.textContent,
        });
      };
    });
    await b.page.goto(BASE + "/session/main?view=term&node=l%3A2");
    await b.page.locator('[data-testid="workspace-tree"] .is-selected[data-node="l:2"]').waitFor();

    for (const [tab, node, title] of [["dev1|", "r:3", "remote 3"], ["|", "l:2", "local 2"], ["dev1|", "r:3", "remote 3"]]) {
      await b.page.evaluate(() => ((window as unknown as { __shown: unknown[] }).__shown.length = 0));
      await b.page.locator(`[data-tab-id="${tab}"] [role="tab"]`).click();
      await b.page.locator(`[data-testid="workspace-tree"] .is-selected[data-node="${node}"]`).waitFor();
      await expect.poll(() => b.page.locator(".center-name").textContent()).toBe(title);
      const shown = (await b.page.evaluate(() => (window as unknown as { __shown: { tab: string }[] }).__shown)).filter((s) => s.tab === tab);
      expect(shown.length).toBeGreaterThan(0);
      for (const s of shown) expect(s).toEqual({ tab, node, title });
    }
  });

  it("switching to an unreachable host is refused with the notice", async () => {
    await web({
      hosts: { "me@down": { fail: { status: 502, error: "ssh bridge to me@down failed: dial: ssh exited (ssh: connect to host down port 22: Connection refused)" } } },
    });
    const tabs = [{ id: "|", host: "", mux: "" }, { id: "me@down|", host: "me@down", mux: "" }];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }) });
    await b.page.goto(BASE + "/session/main?view=term");
    await b.page.locator('[data-tab-id="me@down|"] [role="tab"]').click();

    const notice = b.page.getByTestId("host-problem");
    await notice.waitFor();
    expect(await notice.getByTestId("ssh-diagnosis").getAttribute("data-kind")).toBe("sshRefused");
    expect(await activeTabId()).toBe("|");
    expect(await b.page.evaluate(() => localStorage.getItem("zorvi.activeHost"))).toBeNull();
    expect(new URL(b.page.url()).pathname).toBe("/session/main");
  });
});

describe("chat", () => {
  it("a daemon that answers 'invalid JSON body' gets the message again with the pasted block folded in", async () => {
    await control({ rules: [{ method: "POST", path: "/gateway/v1/prompt", status: 400, json: { error: "invalid JSON body" }, times: 1 }] });
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A1");
    const composer = b.page.getByTestId("composer");
    await composer.waitFor();

    const block = Array.from({ length: 12 }, (_, i) => `log line ${i + 1}`).join("\n");
    await composer.evaluate((el, text) => {
      const dt = new DataTransfer();
      dt.setData("text/plain", text);
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    }, block);
    await b.page.getByTestId("pasted-blocks").waitFor();
    await composer.fill("why does this fail?");
    await composer.press("Enter");
    await b.page.getByTestId("local-echo").waitFor();

    const prompts = (await requestLog()).filter((r) => r.method === "POST" && r.path === "/gateway/v1/prompt").map((r) => JSON.parse(r.body));
    expect(prompts).toEqual([
      {
        source: "claude",
        sessionId: "c0ffee01-aaaa-bbbb-cccc-000000000001",
        text: "why does this fail?",
        pastedText: [block],
        textMode: "typed",
      },
      { source: "claude", sessionId: "c0ffee01-aaaa-bbbb-cccc-000000000001", text: `${block}\n\nwhy does this fail?` },
    ]);
    expect(await composer.inputValue()).toBe("");
  });
});

describe("what each state says", () => {
  it("a remote host with no sessions names itself; a tree still loading is said to load", async () => {
    await web({ hosts: { "dev@box": { version: "0.5.0", hostname: "box", tree: { kind: "tmux", groups: [] }, tree_delay: 3 } } });
    await control({ rules: [{ path_prefix: "/gateway/hosts/dev%40box/events", delay: 3 }] });
    const tabs = [{ id: "dev@box|", host: "dev@box", mux: "" }];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "dev@box|" }), "zorvi.activeHost": "dev@box" });
    await b.page.goto(BASE + "/session/main?view=chat");
    await expect.poll(() => b.page.locator(".center-name").textContent()).toBe("Loading sessions…");
    await expect.poll(() => b.page.locator(".tree-empty-text").textContent(), { timeout: 10_000 }).toBe("No sessions yet. Start tmux or herdr on dev@box.");
    expect(await b.page.locator(".center-name").textContent()).toBe("No session selected");
  });

  it("the header names the node by the user's name, else the agent's title, else the node's title", async () => {
    const session = "c0ffee01-aaaa-bbbb-cccc-000000000001";
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=term&node=zorvi%3A1");
    const name = () => b.page.locator(".center-name").textContent();
    await b.page.locator('[data-node="zorvi:1"]').waitFor();
    await expect.poll(name).toBe("Refactor the relay");
    // the stream may still be opening: push until the agent's title shows
    await expect
      .poll(async () => {
        await web({ push: [{ target: "", message: { agentStatus: { source: "claude", session, status: "working", title: "Splitting relay.go" } } }] });
        return name();
      })
      .toBe("Splitting relay.go");
    await b.page.evaluate(([k]) => {
      localStorage.setItem("zorvi.agentNames", JSON.stringify({ [k]: "Relay rework" }));
    }, [`|${session}`]);
    await b.page.reload();
    await b.page.locator('[data-node="zorvi:1"]').waitFor();
    await expect.poll(name).toBe("Relay rework");
  });
});

describe("the location", () => {
  it("is replaced with the session the shown node gains, then with the one it changes to", async () => {
    const tree = (sessionId?: string) => ({
      kind: "tmux",
      groups: [{ id: "w", label: "work", focused: true, children: [{ id: "w:1", label: "1", title: "agent", focused: true, agent: "claude", command: "claude", agentStatus: "idle", paneCount: 1, agentPaneCount: 1, ...(sessionId ? { sessionId } : {}) }] }],
    });
    await web({ hosts: { "": { tree: tree() } } });
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=term&node=w%3A1");
    await b.page.getByTestId("workspace-tree").waitFor();
    const entries = await b.page.evaluate(() => history.length);
    const search = () => Object.fromEntries(new URL(b.page.url()).searchParams);
    expect(search()).toEqual({ view: "term", node: "w:1" });
    // the stream may still be opening: push until the page has the new tree
    await expect
      .poll(async () => {
        await web({ hosts: { "": { tree: tree("s-first") } } });
        return search();
      })
      .toEqual({ view: "term", node: "w:1", source: "claude", session: "s-first" });
    await web({ hosts: { "": { tree: tree("s-second") } } });
    await expect.poll(search).toEqual({ view: "term", node: "w:1", source: "claude", session: "s-second" });
    expect(await b.page.evaluate(() => history.length)).toBe(entries);
  });
});

describe("surface memory", () => {
  it("going back to a node shows the surface it was last used on, also after a reload", async () => {
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A1");
    const tree = b.page.getByTestId("workspace-tree");
    await tree.waitFor();
    const view = () => new URL(b.page.url()).searchParams.get("view");
    const tab = (name: "Term" | "Chat") => b.page.locator(".center-head").getByRole("tab", { name });
    const select = (node: string) => tree.locator(`[data-node="${node}"]`).click();
    await tab("Term").click();
    await expect.poll(view).toBe("term");
    await select("zorvi:2");
    await tab("Chat").click();
    await expect.poll(view).toBe("chat");
    await select("zorvi:1");
    await expect.poll(view).toBe("term");
    const stored = async () => {
      const all = JSON.parse((await b.page.evaluate(() => localStorage.getItem("zorvi.surface.memory"))) ?? "{}") as Record<string, { surface: string }>;
      // keyed by host, mux and node
      return Object.fromEntries(Object.entries(all).map(([k, v]) => [k.split("|").pop(), v.surface]));
    };
    await expect.poll(stored).toEqual({ "zorvi:1": "term", "zorvi:2": "chat" });
    await b.page.reload();
    await tree.waitFor();
    await select("zorvi:2");
    await expect.poll(view).toBe("chat");
  });
});

describe("machine picker", () => {
  it("lists each machine's state and the active host's multiplexers, one entry each", async () => {
    await web({
      hosts: {
        "": { muxes: [{ id: "tmux", active: true }, { id: "tmux:work", active: false }, { id: "herdr:default", active: false }] },
        "old-box": { version: "0.2.0" },
        "me@down": { fail: { status: 502, error: "ssh bridge to me@down failed: dial: ssh exited (ssh: connect to host down port 22: Connection refused)" } },
      },
    });
    await seedStorage(b.page, { "zorvi.recentHosts": JSON.stringify(["old-box", "me@down"]) });
    await b.page.goto(BASE + "/session/main?view=term");
    await expect.poll(activeTabId).toBe("|");
    const select = b.page.getByRole("combobox", { name: "Multiplexer" });
    await select.waitFor();
    expect(await select.locator("option").allTextContents()).toEqual(["tmux (default)", "tmux:work", "herdr"]);

    await b.page.getByTestId("tab-add").click();
    const picker = b.page.getByTestId("machine-picker");
    await picker.locator('[data-host="me@down"] [data-state="unreachable"]').waitFor();
    const oldBox = picker.locator('[data-host="old-box"] [data-state="outdated"]');
    await oldBox.waitFor();
    expect((await oldBox.textContent())?.trim()).toBe("Needs update · v0.2.0");
    const muxes = picker.getByTestId("picker-muxes").locator("[data-mux]");
    await muxes.first().waitFor();
    expect(await muxes.evaluateAll((els) => els.map((e) => e.getAttribute("data-mux")))).toEqual(["tmux", "tmux:work", "herdr:default"]);
    expect(await picker.locator('[data-mux="tmux"]').getAttribute("aria-current")).toBe("true");

    // the daemon's own multiplexer is the tab already open
    await picker.locator('[data-mux="tmux"]').click();
    await picker.waitFor({ state: "detached" });
    expect(await tabIds()).toEqual(["|"]);

    await b.page.getByTestId("tab-add").click();
    await b.page.getByTestId("machine-picker").locator('[data-mux="tmux:work"]').click();
    await expect.poll(activeTabId).toBe("|tmux:work");
    expect(await tabIds()).toEqual(["|", "|tmux:work"]);
    expect(await b.page.evaluate(() => localStorage.getItem("zorvi.activeMux"))).toBe("tmux:work");

    // choosing the default in the sidebar goes back to the first tab, not a third
    await b.page.getByRole("combobox", { name: "Multiplexer" }).selectOption("tmux");
    await expect.poll(activeTabId).toBe("|");
    expect(await tabIds()).toEqual(["|", "|tmux:work"]);
  });

  it("opens the All hosts tab", async () => {
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=term&node=zorvi%3A3");
    await expect.poll(activeTabId).toBe("|");
    await b.page.getByTestId("tab-add").click();
    await b.page.getByTestId("open-all-hosts").click();
    await expect.poll(activeTabId).toBe("all");
    expect(await b.page.locator('[data-tab-id="all"] .tab-title').textContent()).toMatch(/^All hosts/);
    expect(new URL(b.page.url()).searchParams.get("node")).toBe("zorvi:3");
    const stored = await b.page.evaluate(() => JSON.parse(localStorage.getItem("zorvi.hostTabs") ?? "{}"));
    expect(stored.tabs.map((t: { id: string; kind?: string }) => [t.id, t.kind ?? null])).toEqual([["|", null], ["all", "all"]]);
  });
});

describe("a tree without pane lists", () => {
  const pane = (id: string, extra: Record<string, unknown> = {}) => ({ id, label: id, title: id, cwd: "/src", ...extra });
  const tree = (title: string, panes: unknown[]) => ({
    kind: "tmux",
    groups: [{ id: "w", label: "work", focused: true, children: [{ id: "w:1", label: "1", title, focused: true, command: "zsh", agentStatus: "unknown", paneCount: 2, agentPaneCount: 1, panes }] }],
  });
  const search = () => Object.fromEntries(new URL(b.page.url()).searchParams);

  it("makes the page ask for the shown child's panes and chat with its agent pane", async () => {
    await web({ hosts: { "": { pane_lists: false, tree: tree("split", [pane("%1"), pane("%2", { agent: "claude", sessionId: "s-pane", focused: true })]) } } });
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=chat&node=w%3A1");
    await b.page.getByTestId("chat").waitFor();
    await expect.poll(search, { timeout: 20_000 }).toEqual({ view: "chat", node: "w:1", source: "claude", session: "s-pane" });
    const asks = (await requestLog()).filter((r) => r.path === "/gateway/v1/workspaces/panes");
    expect(asks.length).toBeGreaterThan(0);
    expect(Object.fromEntries(new URLSearchParams(asks[0].raw_query))).toEqual({ groupId: "w", childId: "w:1" });
    // the fetched panes are rows of the sidebar too
    await b.page.locator('[data-node="%2"]').waitFor();
  });

  it("an answer that comes after a newer tree is not used", async () => {
    await web({ hosts: { "": { pane_lists: false, tree: tree("first", [pane("%1"), pane("%2", { agent: "claude", sessionId: "s-old", focused: true })]) } } });
    await seedStorage(b.page, {});
    // the first question is held in the page and later answered with panes of the older tree
    let held!: () => void;
    const asked = new Promise<void>((r) => (held = r));
    let release!: () => void;
    const released = new Promise<void>((r) => (release = r));
    let first: unknown = null;
    await b.page.route("**/gateway/v1/workspaces/panes*", async (route) => {
      if (first) return route.continue();
      first = route.request();
      held();
      await released;
      await route.fulfill({ json: { panes: [pane("%2", { agent: "claude", sessionId: "s-stale", focused: true })] } });
    });
    const staleDone = new Promise<void>((r) => b.page.on("requestfinished", (req) => req === first && r()));
    await b.page.goto(BASE + "/session/main?view=chat&node=w%3A1");
    await asked;
    const newer = tree("second", [pane("%3", { agent: "codex", sessionId: "s-new", focused: true }), pane("%4")]);
    // once the page's event stream is open, the newer tree reaches it and is asked about
    await expect.poll(async () => ((await web({})) as { events: Record<string, unknown[]> }).events[""]?.length ?? 0).toBe(1);
    await web({ hosts: { "": { tree: newer } } });
    await expect.poll(() => search().session, { timeout: 20_000 }).toBe("s-new");
    release();
    await staleDone;
    await b.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(search()).toEqual({ view: "chat", node: "w:1", source: "codex", session: "s-new" });
    expect(await b.page.locator('[data-node="%3"]').count()).toBe(1);
  });
});

describe("tree updates", () => {
  it("a change away from the focused node renders neither center nor rail; a change to it renders the center", async () => {
    const treeOf = (titles: Record<string, string>) => ({
      kind: "tmux",
      capabilities: {},
      groups: ["a", "b"].map((g) => ({
        id: g,
        label: g,
        focused: g === "a",
        children: [1, 2].map((n) => ({ id: `${g}:${n}`, label: String(n), title: titles[`${g}:${n}`] ?? `${g} ${n}`, focused: n === 1, cwd: "/tmp", command: "zsh" })),
      })),
    });
    await web({ hosts: { "": { version: "0.5.0", tree: treeOf({}) } } });
    // a view rendered when its hook state is new
    await watchReactCommits(b.page);
    await b.page.addInitScript(() => {
      const w = window as unknown as { __renders: Record<string, number>; __onCommit: (root: Fiber) => void };
      w.__renders = { page: 0, center: 0, rail: 0 };
      const seen = new WeakSet<object>();
      type Fiber = { tag: number; memoizedProps?: { className?: string }; memoizedState: object | null; return: Fiber; child?: Fiber; sibling?: Fiber };
      const views: Record<string, string> = { session: "page", center: "center", rail: "rail" };
      w.__onCommit = (root) => {
        const stack: Fiber[] = [root];
        while (stack.length) {
          const f = stack.pop()!;
          const view = f.tag === 5 ? views[f.memoizedProps?.className ?? ""] : undefined;
          const state = view && f.return.memoizedState;
          if (view && state && !seen.has(state)) {
            seen.add(state);
            w.__renders[view]++;
          }
          if (f.sibling) stack.push(f.sibling);
          if (f.child) stack.push(f.child);
        }
      };
    });
    await b.page.goto(BASE + "/session/main?view=term&node=a%3A1");
    await expect.poll(() => b.page.locator(".center-name").textContent()).toBe("a 1");
    await b.page.locator("aside.rail").waitFor();
    await b.page.locator('[data-testid="terminal-slot"]:not([data-status="connecting"])').waitFor();
    const renders = () => b.page.evaluate(() => (window as unknown as { __renders: Record<string, number> }).__renders);
    const reset = () => b.page.evaluate(() => Object.assign((window as unknown as { __renders: object }).__renders, { page: 0, center: 0, rail: 0 }));
    const push = (titles: Record<string, string>) => web({ push: [{ target: "", message: { workspaces: treeOf(titles) } }] });

    // a sibling in the focused workspace and a node in another one
    await reset();
    await push({ "a:2": "sibling renamed", "b:1": "other renamed" });
    await expect.poll(() => b.page.locator('[data-node="b:1"] .node-title').textContent()).toBe("other renamed");
    await expect.poll(() => b.page.locator('[data-node="a:2"] .node-title').textContent()).toBe("sibling renamed");
    const away = await renders();
    expect(away.page).toBeGreaterThan(0);
    expect([away.center, away.rail]).toEqual([0, 0]);

    await reset();
    await push({ "a:1": "focused renamed", "a:2": "sibling renamed", "b:1": "other renamed" });
    await expect.poll(() => b.page.locator(".center-name").textContent()).toBe("focused renamed");
    expect((await renders()).center).toBeGreaterThan(0);
  });
});
