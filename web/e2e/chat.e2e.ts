// The chat view against the stand-in's transcripts, in Chromium.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { BASE, control, openBrowser, requestLog, resetStandIn, seedStorage, standIn, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });
const SESSION = "c0ffee01-aaaa-bbbb-cccc-000000000001";
const CHAT = BASE + "/session/main?view=chat&node=zorvi%3A1";

const transcripts = (cmd: unknown) => standIn("/test/transcripts", cmd);

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  await transcripts({ reset: true });
});
afterEach(async () => {
  await b?.close();
});

const KINDS = ["user", "agent", "thinking", "tool", "subagent", "image", "compaction", "interrupted", "duration"];

describe("chat view", () => {
  for (const theme of ["dark", "light"] as const)
    it(`renders every entry kind with math and highlighted code (${theme})`, async () => {
      b = await openBrowser({ colorScheme: theme });
      await transcripts({ samples: [SESSION] });
      await seedStorage(b.page, {});
      await b.page.goto(CHAT);
      for (const kind of KINDS) await b.page.locator(`[data-kind="${kind}"]`).first().waitFor();
      const chat = b.page.getByTestId("chat");
      await chat.locator(".katex-display").waitFor();
      await chat.getByTestId("highlighted").waitFor();
      expect(await chat.locator('[data-testid="highlighted"] span[style*="--shiki"]').count()).toBeGreaterThan(3);
      expect(await chat.locator('[data-kind="tool"].failed').count()).toBe(1);
      expect(await chat.locator('[data-kind="subagent"]').getAttribute("data-status")).toBe("completed");
      await expect
        .poll(() => chat.getByTestId("chat-image").evaluateAll((imgs) => imgs.map((i) => (i as HTMLImageElement).naturalWidth)))
        .toEqual([48, 48]);
      expect(await chat.locator('a[href^="https://developer.mozilla.org/"]').getAttribute("rel")).toContain("noopener");
      await chat.locator('[data-kind="tool"]').nth(1).locator("summary").click();
      await b.page.screenshot({ path: `${OUT}/chat-${theme}.png` });
    });

  it("a subagent's row shows its real state and opens the subagent's own thread", async () => {
    b = await openBrowser();
    const task = { type: "tool_use", id: "toolu_task", name: "Task", input: { description: "Find every caller of retryDelay", subagent_type: "Explore" } };
    await transcripts({
      lines: { [SESSION]: [{ line: 0, type: "user", message: { content: "Who calls retryDelay?" } }, { line: 1, type: "assistant", message: { content: [task] } }] },
      threads: { [SESSION]: { "sub-1": [{ line: 0, type: "assistant", message: { content: [{ type: "text", text: "Two callers: events.ts and socket.ts." }] } }] } },
    });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    const row = b.page.locator('[data-kind="subagent"]');
    await row.waitFor();
    // no list from the daemon yet: running, and nothing to open
    expect(await row.getAttribute("data-status")).toBe("running");
    expect(await row.evaluate((el) => el.tagName)).toBe("DIV");
    const running = { agentId: "sub-1", toolUseId: "toolu_task", name: "explorer", agentType: "Explore", status: "running" };
    await transcripts({ send: { [SESSION]: { type: "subagents", subagents: [running] } } });
    await expect.poll(() => row.evaluate((el) => el.tagName)).toBe("BUTTON");
    expect(await row.locator(".chat-subagent-status").innerText()).toBe("running");
    // its result arrives while the daemon still says running
    await transcripts({ append: { [SESSION]: [{ line: 2, type: "user", message: { content: [{ type: "tool_result", tool_use_id: "toolu_task", content: "Two callers" }] } }] } });
    await expect.poll(() => row.locator(".chat-subagent-status").innerText()).toBe("done");
    expect(await row.getAttribute("data-status")).toBe("completed");
    // the daemon's own later word wins
    await transcripts({ send: { [SESSION]: { type: "subagents", subagents: [{ ...running, status: "killed" }] } } });
    await expect.poll(() => row.locator(".chat-subagent-status").innerText()).toBe("killed");

    await row.click();
    const thread = b.page.getByTestId("subagent-thread");
    await thread.getByText("Two callers: events.ts and socket.ts.").waitFor();
    expect(await thread.locator(".chat-thread-title").innerText()).toBe("Explore: Find every caller of retryDelay");
    expect(await b.page.getByText("Who calls retryDelay?").count()).toBe(0);
    const { opened } = (await transcripts({})) as { opened: Array<Record<string, unknown>> };
    expect(opened.map((o) => [o.session, o.source, o.agent, o.subagents])).toEqual([
      [SESSION, "claude", null, "1"],
      [SESSION, "claude", "sub-1", null],
    ]);
    await b.page.screenshot({ path: `${OUT}/chat-subagent-thread.png` });
    await b.page.keyboard.press("Escape");
    await b.page.getByText("Who calls retryDelay?").waitFor();
    expect(await thread.count()).toBe(0);
    await row.click();
    await thread.getByTestId("thread-back").click();
    await row.waitFor();
  });

  it("a hostile transcript renders as text and runs nothing", async () => {
    b = await openBrowser();
    const asked: string[] = [];
    b.page.on("request", (r) => asked.push(new URL(r.url()).pathname));
    const hostile = [
      "<img src=x onerror=\"window.__pwned='img'\"> and <script>window.__pwned='script'</script>",
      "[click me](javascript:window.__pwned='link') [data](data:text/html,<script>alert(1)</script>) <a href=\"javascript:alert(1)\">raw</a>",
      "$\\href{javascript:window.__pwned='katex'}{math link}$ and $$\\htmlData{x=1}{y}$$",
      "$\\def\\a{\\a\\a}\\a$ then ![pixel](http://127.0.0.1:1/track.png)",
    ].join("\n\n");
    await transcripts({
      lines: {
        [SESSION]: [
          { line: 0, type: "user", message: { content: "<b onmouseover=\"window.__pwned='user'\">bold?</b>" } },
          { line: 1, type: "assistant", message: { content: [{ type: "text", text: hostile }, { type: "thinking", thinking: "<script>window.__pwned='think'</script>" }] } },
        ],
      },
    });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    const chat = b.page.getByTestId("chat");
    await chat.locator('[data-kind="agent"]').waitFor();
    await chat.locator('[data-kind="user"]').hover();
    const text = await chat.locator('[data-kind="agent"]').innerText();
    expect(text).toContain("<script>window.__pwned='script'</script>");
    expect(text).toContain("<img src=x");
    expect(await chat.locator('[data-kind="user"]').innerText()).toContain("<b onmouseover=");
    expect(await chat.locator("script, img:not([data-testid=chat-image]), iframe, object, embed").count()).toBe(0);
    const hrefs = await chat.locator("a").evaluateAll((as) => as.map((a) => a.getAttribute("href") ?? ""));
    expect(hrefs.every((h) => /^https?:/.test(h))).toBe(true);
    // an image the transcript let in would have asked for its file before this request of the page's
    await b.page.evaluate(() => fetch("/after-the-transcript").catch(() => undefined));
    await expect.poll(() => asked.includes("/after-the-transcript")).toBe(true);
    expect(asked.filter((p) => p.endsWith("/x"))).toEqual([]);
    expect(await b.page.evaluate(() => (window as unknown as { __pwned?: string }).__pwned ?? null)).toBeNull();
  });

  for (const theme of ["dark", "light"] as const)
    it(`files the agent names by path are read through the daemon: images shown, others offered as downloads (${theme})`, async () => {
      b = await openBrowser({ colorScheme: theme });
      const text = "The build screenshot:\n\n![build shot](/home/dev/shot.png)\n\nFull output in [the log](file:///var/log/build%20one.log), not [elsewhere](//evil.test/x).";
      await transcripts({ lines: { [SESSION]: [{ line: 0, type: "assistant", message: { content: [{ type: "text", text }] } }] } });
      await seedStorage(b.page, {});
      await b.page.goto(CHAT);
      const agent = b.page.getByTestId("chat").locator('[data-kind="agent"]');
      const image = agent.getByTestId("chat-file-image");
      await image.waitFor();
      await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
      expect(await image.getAttribute("src")).toBe("/gateway/v1/transcripts/file?path=%2Fhome%2Fdev%2Fshot.png");
      expect(await image.getAttribute("alt")).toBe("build shot");
      const asked = (await requestLog()).filter((r) => r.path === "/gateway/v1/transcripts/file").map((r) => new URLSearchParams(r.raw_query).get("path"));
      expect(asked).toContain("/home/dev/shot.png");

      const link = agent.getByRole("link", { name: "the log" });
      expect(await link.getAttribute("href")).toBe("/gateway/v1/transcripts/file?path=%2Fvar%2Flog%2Fbuild%20one.log");
      expect(await link.getAttribute("download")).toBe("build one.log");
      expect(await link.getAttribute("target")).toBeNull();
      const body = await b.page.evaluate(async (href) => (await fetch(href!)).text(), await link.getAttribute("href"));
      expect(body).toBe("contents of /var/log/build one.log\n");
      // a protocol-relative address is neither a file nor a web link
      expect(await agent.getByRole("link", { name: "elsewhere" }).count()).toBe(0);
      await agent.screenshot({ path: `${OUT}/chat-file-image-${theme}.png` });
    });

  it("sending with a quote of the transcript sends the composed text", async () => {
    b = await openBrowser();
    await transcripts({ lines: { [SESSION]: [{ line: 0, type: "assistant", message: { content: [{ type: "text", text: "The cap is applied too late." }] } }] } });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    const agent = b.page.locator('[data-kind="agent"] p');
    await agent.waitFor();
    await agent.evaluate((p) => {
      const r = document.createRange();
      r.selectNodeContents(p);
      const sel = window.getSelection()!;
      sel.removeAllRanges();
      sel.addRange(r);
    });
    await agent.dispatchEvent("mouseup", { bubbles: true });
    await b.page.getByTestId("quote-selection").click();
    await b.page.getByLabel("Add a comment").fill("Is that right?");
    const composer = b.page.getByTestId("composer");
    await composer.fill("Please fix it.");
    await composer.press("Enter");
    await b.page.getByTestId("local-echo").waitFor();
    const prompts = (await requestLog()).filter((r) => r.method === "POST" && r.path === "/gateway/v1/prompt").map((r) => JSON.parse(r.body));
    expect(prompts.map((p) => p.text)).toEqual(["> The cap is applied too late.\nIs that right?\n\nPlease fix it."]);
    expect(await b.page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("zorvi.quotes.")))).toEqual([]);
    await composer.press("ArrowUp");
    expect(await composer.inputValue()).toBe(prompts[0].text);
    await composer.press("ArrowDown");
    expect(await composer.inputValue()).toBe("");
  });

  it("question and tool approval cards are answered through the daemon", async () => {
    b = await openBrowser();
    await transcripts({ samples: [SESSION] });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    await b.page.locator('[data-kind="agent"]').first().waitFor();
    const status = {
      source: "claude", session: SESSION, status: "blocked", modelName: "claude-opus-4", contextRemaining: 42,
      pendingPrompt: { toolUseId: "toolu_ask", questions: [{ id: "q1", header: "Fix", question: "Where should the cap go?", multiSelect: false, options: [{ label: "Before doubling" }, { label: "After doubling" }] }] },
      pendingApproval: { actionId: "act-7", tool: "Bash", command: "git push --force" },
    };
    // the stream may still be opening: push until the cards show
    await expect
      .poll(async () => {
        await web({ push: [{ target: "", message: { agentStatus: status } }] });
        return b.page.getByTestId("question-card").count();
      })
      .toBe(1);
    expect(await b.page.getByTestId("agent-info").innerText()).toMatch(/claude-opus-4\s*42% context left/);
    const card = b.page.getByTestId("question-card");
    await card.getByRole("button", { name: "After doubling" }).click();
    await card.getByRole("button", { name: "Answer" }).click();
    await b.page.getByTestId("approval-card").getByRole("button", { name: "Allow" }).click();
    const bodies = async (path: string) => (await requestLog()).filter((r) => r.method === "POST" && r.path === path).map((r) => JSON.parse(r.body));
    await expect.poll(() => bodies("/gateway/v1/approvals/answer")).toEqual([{ source: "claude", sessionId: SESSION, actionId: "act-7", decision: "allow" }]);
    expect(await bodies("/gateway/v1/questions/answer")).toEqual([
      {
        source: "claude", sessionId: SESSION, toolUseId: "toolu_ask",
        questions: [{ id: "q1", header: "Fix", question: "Where should the cap go?", multiSelect: false, options: ["Before doubling", "After doubling"] }],
        answers: [{ questionId: "q1", optionIndexes: [1] }],
      },
    ]);
    await b.page.screenshot({ path: `${OUT}/chat-cards-dark.png` });
  });

  it("a codex question is answered in the user's own words", async () => {
    const codex = "c0ffee01-aaaa-bbbb-cccc-000000000002";
    b = await openBrowser();
    await transcripts({ lines: { [codex]: [{ line: 0, type: "assistant", message: { content: [{ type: "text", text: "One question first." }] } }] } });
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A2");
    await b.page.locator('[data-kind="agent"]').first().waitFor();
    const question = { id: "q1", header: "Cap", question: "Where should the cap go?", multiSelect: false, options: [{ label: "Before doubling" }, { label: "After doubling" }] };
    const status = { source: "codex", session: codex, status: "blocked", pendingPrompt: { toolUseId: "call_9", questions: [question] } };
    await expect
      .poll(async () => {
        await web({ push: [{ target: "", message: { agentStatus: status } }] });
        return b.page.getByTestId("question-card").count();
      })
      .toBe(1);
    const card = b.page.getByTestId("question-card");
    const answer = card.getByRole("button", { name: "Answer" });
    expect(await answer.isDisabled()).toBe(true);
    await card.getByRole("button", { name: "Before doubling" }).click();
    await card.getByLabel("Or answer in your own words").fill("Cap it inside the loop");
    await b.page.screenshot({ path: `${OUT}/chat-codex-question-dark.png` });
    await answer.click();
    const bodies = async () => (await requestLog()).filter((r) => r.method === "POST" && r.path === "/gateway/v1/questions/answer").map((r) => JSON.parse(r.body));
    await expect.poll(bodies).toEqual([
      {
        source: "codex", sessionId: codex, async: true,
        questions: [{ id: "q1", header: "Cap", question: "Where should the cap go?", multiSelect: false, options: ["Before doubling", "After doubling"] }],
        answers: [{ questionId: "q1", optionIndexes: [], text: "Cap it inside the loop" }],
      },
    ]);
  });

  for (const theme of ["dark", "light"] as const)
    it(`the agents sidebar sorts agents by what they need, and pins (${theme})`, async () => {
      b = await openBrowser({ colorScheme: theme });
      await transcripts({ samples: [SESSION] });
      await seedStorage(b.page, {});
      await b.page.goto(CHAT);
      await b.page.getByTestId("sidebar-mode-agents").click();
      const list = b.page.getByTestId("agents-list");
      await list.waitFor();
      const sections = () => list.locator("section").evaluateAll((ss) => ss.map((s) => [s.getAttribute("data-section"), [...s.querySelectorAll("[data-node]")].map((n) => n.getAttribute("data-node"))]));
      const before = Object.fromEntries(await sections());
      expect(before.waiting).toContain("zorvi:2");
      await list.locator('[data-node="notes:1"]').hover();
      await list.locator('.agent-row:has([data-node="notes:1"]) .agent-pin').click();
      await expect.poll(async () => Object.fromEntries(await sections()).pinned).toEqual(["notes:1"]);
      expect(await b.page.evaluate(() => localStorage.getItem("zorvi.sidebar.view"))).toBe("agents");
      await b.page.screenshot({ path: `${OUT}/agents-sidebar-${theme}.png` });
    });

  for (const theme of ["dark", "light"] as const)
    it(`the All hosts tab lists the agents of every open host, offline hosts marked (${theme})`, async () => {
      b = await openBrowser({ colorScheme: theme });
      await web({ hosts: { "dev@box": { version: "0.5.0", hostname: "box" } } });
      // the remote host's event stream never opens, so it goes offline after three tries
      const refuse = { status: 502, json: { error: "ssh bridge to dev@box failed" } };
      await control({ rules: [{ path: "/gateway/hosts/dev%40box/events", ...refuse }, { path: "/gateway/hosts/dev@box/events", ...refuse }] });
      const tabs = [{ id: "|", host: "", mux: "" }, { id: "dev@box|", host: "dev@box", mux: "" }];
      await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }), "zorvi.recentHosts": JSON.stringify(["dev@box"]) });
      await b.page.goto(BASE + "/session/main?view=term");
      await b.page.getByTestId("workspace-tree").waitFor();
      await b.page.getByTestId("tab-add").click();
      await b.page.getByTestId("open-all-hosts").click();
      const list = b.page.getByTestId("all-hosts");
      await list.waitFor();
      await list.locator('[data-host=""] [data-node="zorvi:2"]').waitFor();
      await list.locator('[data-host="dev@box"][data-offline]').waitFor({ timeout: 15_000 });
      const stored = await b.page.evaluate(() => JSON.parse(localStorage.getItem("zorvi.hostTabs") ?? "{}"));
      expect(stored.activeId).toBe("all");
      await list.locator('[data-node="notes:1"]').click();
      await expect.poll(() => new URL(b.page.url()).searchParams.get("node")).toBe("notes:1");
      await b.page.screenshot({ path: `${OUT}/all-hosts-${theme}.png` });
    });

  it("read aloud posts the prepared text to the speech endpoint and shows its failure", async () => {
    b = await openBrowser();
    await transcripts({ lines: { [SESSION]: [{ line: 0, type: "assistant", message: { content: [{ type: "text", text: "Done. Run:\n\n```sh\nmake\n```" }] } }] } });
    await control({ rules: [{ method: "POST", path: "/tts/v1/audio/speech", status: 401, json: { error: { message: "Invalid speech key" } } }] });
    await seedStorage(b.page, {
      "zorvi.speech": JSON.stringify({ engine: "openai", openaiBaseUrl: BASE + "/tts/v1", openaiVoice: "nova" }),
      "zorvi-speech-endpoint-key": "sk-test",
    });
    await b.page.goto(CHAT);
    await b.page.locator('[data-kind="agent"]').hover();
    await b.page.getByTestId("read-aloud").click();
    await expect.poll(() => b.page.getByTestId("speaking").textContent()).toContain("Invalid speech key");
    const posts = (await requestLog()).filter((r) => r.path === "/tts/v1/audio/speech").map((r) => JSON.parse(r.body));
    expect(posts).toEqual([{ model: "gpt-4o-mini-tts", input: "Done. Run:", voice: "nova", response_format: "mp3" }]);
  });

  it("usage rings show the two accounts nearest their limits, details with pace and warnings", async () => {
    b = await openBrowser();
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    await b.page.getByTestId("chat").waitFor();
    const now = Date.now();
    const rec = (agent: string, id: string, used: number, resetsIn: number) => ({
      accountId: id, accountLabel: id, agent, capturedAt: new Date(now).toISOString(),
      windows: [{ label: "5h", usedPercentage: used, resetsAt: new Date(now + resetsIn).toISOString() }],
    });
    const usage = [rec("codex", "team", 40, 4 * 3_600_000), rec("claude-code", "work", 85, 3_600_000), rec("opencode", "home", 10, 4 * 3_600_000)];
    await expect
      .poll(async () => {
        await web({ push: [{ target: "", message: { usage } }] });
        return b.page.getByTestId("usage-rings").count();
      })
      .toBe(1);
    expect(await b.page.getByTestId("usage-rings").innerText()).toMatch(/85%\s*40%/);
    await b.page.getByTestId("usage-rings").click();
    const details = b.page.getByTestId("usage-details");
    expect(await details.locator(".usage-account-head").allInnerTexts()).toEqual(["claude-code work", "codex team", "opencode home"]);
    expect(await details.locator(".usage-window").evaluateAll((ws) => ws.map((w) => [w.classList.contains("warn"), w.getAttribute("data-pace")]))).toEqual([
      [true, "on"], [false, "over"], [false, "under"],
    ]);
    await b.page.screenshot({ path: `${OUT}/usage-dark.png` });
  });
});
