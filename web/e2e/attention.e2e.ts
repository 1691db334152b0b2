// Finish sounds from every open host tab, and reading a finished turn aloud
// in place of the sound, against the stand-in daemon.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BASE, control, openBrowser, requestLog, resetStandIn, seedStorage, standIn, web, type Browser } from "./harness";

const SESSION = "c0ffee01-aaaa-bbbb-cccc-000000000001";
const OTHER_SESSION = "c0ffee01-aaaa-bbbb-cccc-000000000003";
type Tree = { groups: { id: string; children: { id: string; agentStatus?: string; stateChangeOrder?: number }[] }[] };

const transcripts = (cmd: unknown) => standIn("/test/transcripts", cmd);
const treeOf = async (base: string): Promise<Tree> => (await fetch(BASE + base + "/v1/workspaces")).json() as Promise<Tree>;
function withStatus(tree: Tree, nodeId: string, status: string, order: number): Tree {
  const t = structuredClone(tree);
  for (const g of t.groups) for (const c of g.children) if (c.id === nodeId) Object.assign(c, { agentStatus: status, stateChangeOrder: order });
  return t;
}
const soundFetches = async () => (await requestLog()).filter((r) => r.path.startsWith("/sounds/")).map((r) => r.path);
const openSockets = async (target: string) => ((await (await fetch(BASE + "/test/web")).json()) as { events: Record<string, unknown[]> }).events[target]?.length ?? 0;

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  await transcripts({ reset: true });
});
afterEach(async () => {
  await b?.close();
});

describe("attention", () => {
  it("a finish on a host tab in the background plays the finish sound", async () => {
    b = await openBrowser();
    await web({ hosts: { "dev@box": { version: "0.5.0", hostname: "box" } } });
    const tabs = [{ id: "|", host: "", mux: "" }, { id: "dev@box|", host: "dev@box", mux: "" }];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }), "zorvi.recentHosts": JSON.stringify(["dev@box"]) });
    await b.page.goto(BASE + "/session/main?view=term&node=zorvi%3A1");
    await b.page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"]').waitFor();
    await expect.poll(() => openSockets("dev@box")).toBe(1);
    const remote = await treeOf("/gateway/hosts/dev%40box");
    await web({ hosts: { "dev@box": { tree: withStatus(remote, "api:1", "working", 20) } } });
    await web({ hosts: { "dev@box": { tree: withStatus(remote, "api:1", "idle", 21) } } });
    // The finish sound needs the page to have seen the work start first, so
    // once it plays, any sound the start itself made would already be here.
    await expect.poll(async () => (await soundFetches()).includes("/sounds/done.mp3")).toBe(true);
    expect(await soundFetches()).toEqual(["/sounds/done.mp3"]);
  });

  it.each([
    ["read aloud after each turn reads the reply instead of the finish sound", true],
    ["without it, the same finish plays the sound and reads nothing", false],
  ])("%s", async (_, autoSpeak) => {
    b = await openBrowser();
    await transcripts({
      lines: {
        [SESSION]: [
          { line: 0, type: "user", message: { content: "Run the tests" } },
          { line: 1, type: "assistant", message: { content: [{ type: "text", text: "Running them." }, { type: "tool_use", id: "t1", name: "Bash", input: { command: "make test" } }] } },
          { line: 2, type: "assistant", message: { content: [{ type: "text", text: "All **42** tests pass now." }] } },
        ],
        [OTHER_SESSION]: [
          { line: 0, type: "user", message: { content: "Add the bucket" } },
          { line: 1, type: "assistant", message: { content: [{ type: "text", text: "Second turn done." }] } },
        ],
      },
    });
    await control({ rules: [{ method: "POST", path: "/tts/v1/audio/speech", status: 401, json: { error: "no key here" } }] });
    await seedStorage(b.page, {
      "zorvi.speech": JSON.stringify({ engine: "openai", openaiBaseUrl: BASE + "/tts/v1", autoSpeak, scope: "last" }),
      "zorvi-speech-endpoint-key": "sk-test",
    });
    // the finished agent is not the one on screen, so without read-aloud its finish sounds
    await b.page.goto(BASE + "/session/main?view=term&node=zorvi%3A2");
    await b.page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"]').waitFor();
    await expect.poll(() => openSockets("")).toBeGreaterThan(0);
    // The first tree after the stream opens only sets what a finish is measured
    // against: once a renamed agent shows, a tree has come over the stream.
    const renamed = await treeOf("/gateway");
    for (const g of renamed.groups) for (const c of g.children) if (c.id === "zorvi:1") Object.assign(c, { title: "Relay refactor" });
    await web({ hosts: { "": { tree: renamed } } });
    await b.page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"]', { hasText: "Relay refactor" }).waitFor();
    await web({ hosts: { "": { tree: withStatus(renamed, "zorvi:1", "idle", 5) } } });
    const speech = async () => (await requestLog()).filter((r) => r.path === "/tts/v1/audio/speech").map((r) => JSON.parse(r.body).input);
    if (autoSpeak) {
      await expect.poll(speech, { timeout: 8_000 }).toEqual(["All 42 tests pass now."]);
      expect(await soundFetches()).toEqual([]);
    } else {
      await expect.poll(soundFetches).toEqual(["/sounds/done.mp3"]);
      // Had that finish been read, its reading would be queued before the
      // reading of a later finish; so with read-aloud turned on, another
      // agent's finish must be the only thing read.
      await b.page.evaluate((v) => localStorage.setItem("zorvi.speech", v), JSON.stringify({ engine: "openai", openaiBaseUrl: BASE + "/tts/v1", autoSpeak: true, scope: "last" }));
      const tree = await treeOf("/gateway");
      await web({ hosts: { "": { tree: withStatus(tree, "api:1", "working", 20) } } });
      await web({ hosts: { "": { tree: withStatus(tree, "api:1", "idle", 21) } } });
      await expect.poll(async () => (await speech()).includes("Second turn done."), { timeout: 8_000 }).toBe(true);
      expect(await speech()).toEqual(["Second turn done."]);
      expect(await soundFetches()).toEqual(["/sounds/done.mp3"]);
    }
  });
  it("a done marker set just before the page goes away is there in the next page", async () => {
    b = await openBrowser();
    // the first page's timers stand still, so its marker is never written in a slot of its own
    await b.page.clock.install();
    await b.page.goto(BASE + "/session/main?view=term&node=zorvi%3A2");
    const statusOf = (page: typeof b.page) => page.getByTestId("workspace-tree").locator('[data-node="zorvi:1"] .status');
    await statusOf(b.page).waitFor();
    await expect.poll(() => openSockets("")).toBeGreaterThan(0);
    const tree = await treeOf("/gateway");
    await web({ hosts: { "": { tree: withStatus(tree, "zorvi:1", "working", 30) } } });
    await expect.poll(() => statusOf(b.page).getAttribute("class")).toContain("status-working");
    await b.page.clock.pauseAt(Date.now() + 60_000);
    await web({ hosts: { "": { tree: withStatus(tree, "zorvi:1", "idle", 31) } } });
    await expect.poll(() => statusOf(b.page).getAttribute("class")).toContain("status-done");
    const stored = (page: typeof b.page) => page.evaluate(() => Object.values(JSON.parse(localStorage.getItem("zorvi.attention.v1") ?? "{}") as Record<string, { order: number }>).map((m) => m.order));
    expect(await stored(b.page)).not.toContain(31);
    await b.page.goto(BASE + "/favicon.svg");
    const next = await b.context.newPage();
    await next.goto(BASE + "/favicon.svg");
    expect(await stored(next)).toContain(31);
    await next.goto(BASE + "/session/main?view=term&node=zorvi%3A2");
    await expect.poll(() => statusOf(next).getAttribute("class")).toContain("status-done");
  });
});
