// Reading the chat as its users do: new cards in view, the place kept when
// older entries arrive, rendered plans, a header that never overlaps, and the
// composer's actions where they belong. In Chromium against the stand-in.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { estimateHeight } from "../src/chat/rowHeights";
import { chatItems } from "../src/chat/transcriptItems";
import type { TranscriptEntry } from "../src/chat/transcripts";
import { BASE, openBrowser, resetStandIn, seedStorage, standIn, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });
const SESSION = "c0ffee01-aaaa-bbbb-cccc-000000000001";
/** The agent of "Add token bucket" in the stand-in's tree. */
const OTHER = "c0ffee01-aaaa-bbbb-cccc-000000000003";
const CHAT = BASE + "/session/main?view=chat&node=zorvi%3A1";

const transcripts = (cmd: unknown) => standIn("/test/transcripts", cmd);

/** A conversation of n turns, each a few lines long, numbered from `from`. */
function turns(n: number, from = 0) {
  return Array.from({ length: n }, (_, i) => {
    const line = from + i;
    return line % 2 === 0
      ? { line, type: "user", message: { content: `question ${line}` } }
      : { line, type: "assistant", message: { content: [{ type: "text", text: `answer ${line}\n\nsecond paragraph of answer ${line}, long enough to wrap once or twice on a narrow window.` }] } };
  });
}

const PLAN = "## Plan\n\n1. Cap the delay at **15 s**\n2. Reset it on open\n\nRisks: **none**\n\n```ts\nconst wait = Math.min(delay * 2, 15_000);\n```";

/** Pushes an agent status until the page shows what `shown` waits for: the event stream may still be opening. */
async function pushStatus(status: Record<string, unknown>, shown: () => Promise<boolean>) {
  await expect
    .poll(async () => {
      await web({ push: [{ target: "", message: { agentStatus: { source: "claude", session: SESSION, ...status } } }] });
      return shown();
    }, { timeout: 30_000 })
    .toBe(true);
}

/** How far below the log's visible bottom the element ends (0 when fully in view). */
const hiddenBelow = (page: Page, testId: string) =>
  page.evaluate((id) => {
    const log = document.querySelector('[data-testid="chat-log"]')!.getBoundingClientRect();
    const el = document.querySelector(`[data-testid="${id}"]`)!.getBoundingClientRect();
    return Math.max(0, Math.round(el.bottom - log.bottom));
  }, testId);

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  await transcripts({ reset: true });
});
afterEach(async () => {
  await b?.close();
});

describe("reading the chat", () => {
  it("a plan card that arrives at the bottom is shown whole and rendered; away from the bottom, jump to latest", async () => {
    b = await openBrowser({ width: 1024, height: 768 });
    await transcripts({ lines: { [SESSION]: turns(40) } });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    await b.page.getByText("answer 39", { exact: true }).waitFor();
    await pushStatus({ status: "blocked", planMenu: { toolUseId: "toolu_plan", title: "", plan: PLAN, options: ["Approve", "Keep planning"] } }, async () => (await b.page.getByTestId("plan-card").count()) === 1);
    const card = b.page.getByTestId("plan-card");
    await card.locator(".md h2").waitFor();
    await expect.poll(() => hiddenBelow(b.page, "plan-card"), { timeout: 20_000 }).toBe(0);
    expect(await card.locator(".md h2").innerText()).toBe("Plan");
    expect(await card.locator(".md strong").allInnerTexts()).toEqual(["15 s", "none"]);
    await card.locator(".md-code").waitFor();
    expect(await card.innerText()).not.toMatch(/##|\*\*|```/);
    await b.page.screenshot({ path: `${OUT}/chat-plan-card.png` });

    expect(await b.page.getByTestId("jump-latest").count()).toBe(0);
    await b.page.getByTestId("chat-log").evaluate((el) => el.scrollBy(0, -1500));
    await b.page.getByTestId("jump-latest").waitFor();
    await b.page.getByTestId("jump-latest").click();
    await expect.poll(() => hiddenBelow(b.page, "plan-card"), { timeout: 20_000 }).toBe(0);
    await b.page.getByTestId("jump-latest").waitFor({ state: "detached" });
  });

  it("older entries arrive when the reader reaches the top, and the reader's place is kept", async () => {
    b = await openBrowser({ width: 1280, height: 800 });
    await transcripts({ backlog: 30, lines: { [SESSION]: turns(200) } });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    await b.page.getByText("answer 199", { exact: true }).waitFor();
    const log = b.page.getByTestId("chat-log");
    const topOf = (text: string) =>
      b.page.evaluate((t) => {
        const el = [...document.querySelectorAll('[data-testid="chat-log"] [data-kind]')].find((e) => e.textContent?.includes(t));
        return el ? Math.round(el.getBoundingClientRect().top) : null;
      }, text);
    // at the top, before the page has heard the scroll, "question 170" is where the reader looks
    // (the next frame: the list has drawn the entries there, the older page cannot have arrived yet)
    const before = await log.evaluate(
      (el) =>
        new Promise<number>((done) => {
          el.scrollTo({ top: 0 });
          requestAnimationFrame(() => {
            const entry = [...el.querySelectorAll("[data-kind]")].find((e) => e.textContent?.includes("question 170"))!;
            done(Math.round(entry.getBoundingClientRect().top));
          });
        }),
    );
    // the entry just above arrives in view; entries far above stay out of the page until scrolled to
    await b.page.getByText("question 168", { exact: true }).waitFor();
    await expect.poll(() => topOf("question 170"), { timeout: 20_000 }).toBe(before);
    expect(await log.evaluate((el) => el.scrollTop)).toBeGreaterThan(200);
    await b.page.screenshot({ path: `${OUT}/chat-older-kept.png` });
  });

  it("a long chat keeps only entries near the view in the page, follows new entries at the bottom and not above it", async () => {
    b = await openBrowser({ width: 1280, height: 800 });
    await transcripts({ backlog: 2000, lines: { [SESSION]: turns(2000) } });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    await b.page.getByText("answer 1999", { exact: true }).waitFor();
    const log = b.page.getByTestId("chat-log");
    const inPage = () => log.locator("[data-kind]").count();
    const bottomGap = () => log.evaluate((el) => Math.round(el.scrollHeight - el.scrollTop - el.clientHeight));
    expect(await inPage()).toBeLessThan(60);
    await expect.poll(bottomGap, { timeout: 20_000 }).toBeLessThanOrEqual(1);

    // at the bottom: a new entry is followed
    await transcripts({ append: { [SESSION]: turns(1, 2000) } });
    await log.getByText("question 2000", { exact: true }).waitFor();
    await expect.poll(bottomGap, { timeout: 20_000 }).toBeLessThanOrEqual(1);
    expect(await b.page.getByTestId("jump-latest").count()).toBe(0);

    // scrolled far up: the entries there are rendered, the reader stays on them while new ones arrive
    await log.evaluate((el) => el.scrollTo({ top: el.scrollHeight / 2 }));
    await b.page.getByTestId("jump-latest").waitFor();
    const reading = await log.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const entry = [...el.querySelectorAll("[data-kind]")].find((e) => e.getBoundingClientRect().top >= box.top)!;
      return { text: entry.textContent!, top: Math.round(entry.getBoundingClientRect().top) };
    });
    expect(Number(/\d+/.exec(reading.text)![0])).toBeLessThan(1500);
    expect(await inPage()).toBeLessThan(60);
    await transcripts({ append: { [SESSION]: turns(3, 2001) } });
    const topNow = () =>
      log.evaluate((el, t) => {
        const entry = [...el.querySelectorAll("[data-kind]")].find((e) => e.textContent === t);
        return entry ? Math.round(entry.getBoundingClientRect().top) : null;
      }, reading.text);
    // delivered (the live region names the newest answer), yet the reader has not moved
    await expect.poll(() => b.page.getByTestId("chat-announce").textContent(), { timeout: 20_000 }).toContain("answer 2003");
    expect(await topNow()).toBe(reading.top);
    await b.page.getByTestId("jump-latest").click();
    await b.page.getByText("answer 2003", { exact: false }).first().waitFor();
    await expect.poll(bottomGap, { timeout: 20_000 }).toBeLessThanOrEqual(1);
    expect(await topNow()).toBeNull();
  });

  it("switching to another agent and back shows the chat where the reader left it, at the bottom or on the entry they read", async () => {
    b = await openBrowser({ width: 1280, height: 800 });
    await transcripts({ backlog: 600, lines: { [SESSION]: turns(600), [OTHER]: turns(30, 5000) } });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    const log = b.page.getByTestId("chat-log");
    await log.getByText("answer 599", { exact: true }).waitFor();
    const sidebar = b.page.getByRole("complementary", { name: "Sidebar" });
    const toOther = async () => {
      await sidebar.getByText("Add token bucket", { exact: true }).click();
      await log.getByText("answer 5029", { exact: true }).waitFor();
    };
    const back = () => sidebar.getByText("Refactor the relay", { exact: true }).click();
    const bottomGap = () => log.evaluate((el) => Math.round(el.scrollHeight - el.scrollTop - el.clientHeight));

    // at the bottom: back at the bottom, following what arrived while away
    await toOther();
    await transcripts({ append: { [SESSION]: turns(2, 600) } });
    await back();
    await log.getByText("answer 601", { exact: true }).waitFor();
    await expect.poll(bottomGap, { timeout: 20_000 }).toBeLessThanOrEqual(1);
    expect(await b.page.getByTestId("jump-latest").count()).toBe(0);

    // far up: back on the same entry at the same height, and still away from the bottom
    await log.evaluate((el) => el.scrollTo({ top: el.scrollHeight / 3 }));
    await b.page.getByTestId("jump-latest").waitFor();
    const reading = () =>
      log.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const entry = [...el.querySelectorAll("[data-kind]")].find((e) => e.getBoundingClientRect().top >= box.top)!;
        return { text: entry.textContent!, top: Math.round(entry.getBoundingClientRect().top) };
      });
    // settled: two frames in a row read the same
    let left = await reading();
    await expect.poll(async () => {
      const now = await reading();
      const same = now.text === left.text && now.top === left.top;
      left = now;
      return same;
    }, { timeout: 20_000 }).toBe(true);
    expect(Number(/\d+/.exec(left.text)![0])).toBeLessThan(400);
    await toOther();
    await back();
    await log.getByText(left.text, { exact: true }).waitFor();
    expect(await reading()).toEqual(left);
    expect(await b.page.getByTestId("jump-latest").count()).toBe(1);
  });

  it("entries of the common shapes are guessed within 2 px of their rendered height before they are measured", async () => {
    // a guess that is off moves the view when the entry is measured above it, at a cost in that frame
    const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i % 7} is`).join(" ");
    const shapes: Array<[string, string | unknown[]]> = [
      ["user", "Question 4: why does step 4 fail?"],
      ["user", `${words(50)}\nand a second line`],
      ["assistant", [{ type: "tool_use", id: "t1", name: "Bash", input: { command: "npm test -- case1" } }]],
      ["user", [{ type: "tool_result", tool_use_id: "t1", content: "FAIL case1\n".repeat(5) }]],
      ["assistant", [{ type: "text", text: "Short answer." }]],
      ["assistant", [{ type: "text", text: `${words(100)}\n\n${words(10)}` }]],
      ["assistant", [{ type: "text", text: `## Step 3\n\nThe **cause** is the \`delay\`; see the table:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n\`\`\`ts\nconst x = Math.min(a * 2, 15_000);\nreturn x;\n\`\`\`` }]],
      ["assistant", [{ type: "text", text: "### Plan\n\n1. one\n2. two\n3. three\n\n- a\n- b\n\n> quoted\n> more" }]],
    ];
    const lines = shapes.map(([type, content], line) => ({ line, type, message: { content } }));
    const items = chatItems(lines as TranscriptEntry[]);
    b = await openBrowser({ width: 1280, height: 1600 });
    await transcripts({ lines: { [SESSION]: lines } });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    await b.page.getByText("quoted more").waitFor();
    // the list's own measurement, once code is highlighted and the rows have settled
    const rendered = () =>
      b.page.evaluate(() => [...document.querySelectorAll<HTMLElement>('[data-testid="chat-log"] [data-index]')].map((r) => [Number(r.dataset.index), r.offsetHeight]));
    await b.page.getByTestId("highlighted").first().waitFor();
    const rows = await rendered();
    expect(rows.length).toBe(items.length);
    // layout rounds each block: a guess made of sums is off by a pixel or two on some mixes of blocks
    const off = rows.map(([i, height]) => [items[i!]!.kind, Math.abs(estimateHeight(items[i!]) - height!) <= 2 ? "close" : `guessed ${estimateHeight(items[i!])}, rendered ${height}`]);
    expect(off).toEqual(rows.map(([i]) => [items[i!]!.kind, "close"]));
  });

  it("an entry whose height changed since it was measured is measured again when switched back to", async () => {
    b = await openBrowser({ width: 1280, height: 800 });
    // the newest turns end in a tool call with a long output, then one more answer
    const output = Array.from({ length: 40 }, (_, i) => `output line ${i}`).join("\n");
    const lines = [
      ...turns(400),
      { line: 400, type: "assistant", message: { content: [{ type: "tool_use", id: "tool-1", name: "Bash", input: { command: "npm test" } }] } },
      { line: 401, type: "user", message: { content: [{ type: "tool_result", tool_use_id: "tool-1", content: output }] } },
      ...turns(2, 402),
    ];
    await transcripts({ backlog: 404, lines: { [SESSION]: lines, [OTHER]: turns(30, 5000) } });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    const log = b.page.getByTestId("chat-log");
    await log.getByText("answer 403", { exact: true }).waitFor();
    const tool = log.locator('[data-kind="tool"]');
    const toolHeight = () => tool.evaluate((el) => Math.round(el.getBoundingClientRect().height));
    const closed = await toolHeight();
    // the reader opens the output and scrolls to its end: the row is measured open
    await tool.locator("summary").click();
    await expect.poll(toolHeight).toBeGreaterThan(closed + 200);
    await log.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    const sidebar = b.page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByText("Add token bucket", { exact: true }).click();
    await log.getByText("answer 5029", { exact: true }).waitFor();
    await sidebar.getByText("Refactor the relay", { exact: true }).click();
    await log.getByText("answer 403", { exact: true }).waitFor();
    // shown again closed: the rows close up around it, with the newest at the bottom
    expect(await toolHeight()).toBe(closed);
    const gaps = () =>
      log.evaluate((el) => {
        const rows = [...el.querySelectorAll(".chat-row")].map((r) => r.getBoundingClientRect()).sort((a, b) => a.top - b.top);
        return [...new Set(rows.slice(1).map((r, i) => Math.round(r.top - rows[i]!.bottom)))];
      });
    await expect.poll(gaps, { timeout: 20_000 }).toEqual([12]);
    await expect.poll(() => log.evaluate((el) => Math.round(el.scrollHeight - el.scrollTop - el.clientHeight)), { timeout: 20_000 }).toBeLessThanOrEqual(1);
  });

  it("an entry rewritten under the same line shows its new text, in place and after switching back", async () => {
    b = await openBrowser({ width: 1280, height: 800 });
    const answer = (text: string) => [
      { line: 0, type: "user", message: { content: "show the fix" } },
      { line: 1, type: "assistant", message: { content: [{ type: "text", text }] } },
    ];
    await transcripts({ lines: { [SESSION]: answer("First **draft**\n\n```ts\nconst wait = 1;\n```"), [OTHER]: turns(4, 5000) } });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    const log = b.page.getByTestId("chat-log");
    const agent = log.locator('[data-kind="agent"]');
    await agent.getByTestId("highlighted").waitFor();
    expect(await agent.locator("strong").innerText()).toBe("draft");

    // the transcript was rewritten: the same line now holds other text
    const rewritten = "Final **answer**\n\n```ts\nconst wait = Math.min(delay * 2, 15_000);\n```";
    await transcripts({ lines: { [SESSION]: answer(rewritten) }, send: { [SESSION]: { type: "backlog", startLine: 0, hasMore: false, entries: answer(rewritten) } } });
    await agent.locator("strong", { hasText: "answer" }).waitFor();
    const shown = async () => ({ strong: await agent.locator("strong").allInnerTexts(), code: await agent.locator(".md-code").innerText() });
    await expect.poll(async () => (await shown()).code, { timeout: 20_000 }).toContain("15_000");
    expect((await shown()).strong).toEqual(["answer"]);

    const sidebar = b.page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByText("Add token bucket", { exact: true }).click();
    await log.getByText("answer 5003", { exact: true }).waitFor();
    await sidebar.getByText("Refactor the relay", { exact: true }).click();
    await agent.getByTestId("highlighted").waitFor();
    expect(await shown()).toEqual({ strong: ["answer"], code: expect.stringContaining("15_000") });
    expect(await agent.innerText()).not.toContain("draft");
  });

  it("Stop is offered only while the agent works; code and tool output can be copied; wide tables scroll", async () => {
    b = await openBrowser({ width: 1280, height: 900 });
    const table = `| ${Array.from({ length: 8 }, (_, i) => `column_heading_number_${i}`).join(" | ")} |\n|${"---|".repeat(8)}\n| ${Array.from({ length: 8 }, (_, i) => `configuration_value_${i}`).join(" | ")} |`;
    await transcripts({
      lines: {
        [SESSION]: [
          { line: 0, type: "user", message: { content: "show me" } },
          { line: 1, type: "assistant", message: { content: [{ type: "text", text: "```sh\nmake test\n```\n\n" + table }, { type: "tool_use", id: "t1", name: "Bash", input: { command: "ls" } }] } },
          { line: 2, type: "user", message: { content: [{ type: "tool_result", tool_use_id: "t1", content: "a.txt\nb.txt" }] } },
        ],
      },
    });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    const chat = b.page.getByTestId("chat");
    await chat.locator(".md table").waitFor();
    await pushStatus({ status: "idle" }, async () => (await b.page.getByTestId("agent-info").count()) === 1);
    expect(await b.page.getByTestId("stop").count()).toBe(0);
    await pushStatus({ status: "working" }, async () => (await b.page.getByTestId("stop").count()) === 1);
    await pushStatus({ status: "idle" }, async () => (await b.page.getByTestId("stop").count()) === 0);

    expect(await chat.locator(".md-code").getByRole("button", { name: "Copy" }).count()).toBe(1);
    await chat.locator('[data-kind="tool"] summary').click();
    expect(await chat.locator('[data-kind="tool"]').getByRole("button", { name: "Copy" }).count()).toBe(1);

    const cells = await chat.locator(".md table").evaluate((t) => ({
      scrolls: t.scrollWidth > t.clientWidth,
      // a cell never breaks a word: each is at least as wide as its longest word
      broken: [...t.querySelectorAll("td, th")].filter((c) => c.getBoundingClientRect().height > 2.2 * parseFloat(getComputedStyle(c).lineHeight)).length,
    }));
    expect(cells).toEqual({ scrolls: true, broken: 0 });
  });
});

describe("the session header", () => {
  const WIDTHS = [640, 768, 1024, 1280, 1600];
  for (const theme of ["dark", "light"] as const)
    it(`nothing overlaps at ${WIDTHS.join(", ")} px (${theme})`, async () => {
      b = await openBrowser({ colorScheme: theme, width: 1024, height: 768 });
      await transcripts({ samples: [SESSION] });
      await seedStorage(b.page, {});
      await b.page.goto(CHAT);
      await pushStatus({ status: "working", modelName: "claude-opus-4-1-20250805", contextRemaining: 12 }, async () =>
        (await b.page.evaluate(() => document.querySelector('[data-testid="agent-info"]')?.textContent ?? "")).includes("12%"),
      );
      for (const width of WIDTHS) {
        await b.page.setViewportSize({ width, height: 768 });
        await b.page.waitForFunction((w) => document.documentElement.clientWidth === w, width);
        const report = await b.page.evaluate(() => {
          const head = document.querySelector(".center-head")!;
          const box = head.getBoundingClientRect();
          const pieces = [...head.querySelectorAll(".center-name, .agent-pill, .center-cwd, .agent-model, .agent-context, .agent-info button, .segmented, [data-testid=usage-rings], :scope > button")]
            .map((el) => ({ name: el.className || el.tagName, r: el.getBoundingClientRect(), cut: getComputedStyle(el).display === "none" }))
            .filter((p) => !p.cut && p.r.width > 0);
          const overlaps: string[] = [];
          for (let i = 0; i < pieces.length; i++)
            for (let j = i + 1; j < pieces.length; j++) {
              const a = pieces[i]!.r;
              const c = pieces[j]!.r;
              if (Math.min(a.right, c.right) - Math.max(a.left, c.left) > 0.5 && Math.min(a.bottom, c.bottom) - Math.max(a.top, c.top) > 0.5) overlaps.push(`${pieces[i]!.name} × ${pieces[j]!.name}`);
            }
          const outside = pieces.filter((p) => p.r.left < box.left - 0.5 || p.r.right > box.right + 0.5).map((p) => p.name);
          const title = document.querySelector(".center-name")!.getBoundingClientRect().width;
          return { overlaps, outside, titleShown: title >= 48 };
        });
        expect({ width, ...report }).toEqual({ width, overlaps: [], outside: [], titleShown: true });
        if (width === 1024 || width === 640) await b.page.screenshot({ path: `${OUT}/chat-header-${width}-${theme}.png` });
      }
    });
});

describe("labels", () => {
  it("the filter names what it filters; the German multiplexer choice is not cut off", async () => {
    b = await openBrowser({ width: 1280, height: 800 });
    await web({ hosts: { "": { muxes: [{ id: "tmux", active: true }, { id: "herdr", active: true }] } } });
    await transcripts({ samples: [SESSION] });
    await seedStorage(b.page, { "zorvi.language": "de" });
    await b.page.goto(CHAT);
    const select = b.page.locator(".mux-select");
    await select.waitFor();
    const fits = await select.evaluate((el) => {
      const s = el as HTMLSelectElement;
      const ctx = document.createElement("canvas").getContext("2d")!;
      ctx.font = getComputedStyle(s).font;
      const widest = Math.max(...[...s.options].map((o) => ctx.measureText(o.text).width));
      // the arrow takes about 20 px at the right
      return s.clientWidth - parseFloat(getComputedStyle(s).paddingLeft) - 20 >= widest;
    });
    expect(fits).toBe(true);
    await b.page.getByTestId("sidebar-mode-agents").click();
    expect(await b.page.locator(".sidebar .search input").getAttribute("placeholder")).toBe("Agenten filtern");
    await b.page.screenshot({ path: `${OUT}/sidebar-de.png`, clip: { x: 0, y: 0, width: 420, height: 300 } });
  });
});

describe("keyboard", () => {
  it("the tree is one Tab stop walked with the arrows; the palette gives the focus back on Escape", async () => {
    b = await openBrowser({ width: 1280, height: 800 });
    await transcripts({ samples: [SESSION] });
    await seedStorage(b.page, {});
    await b.page.goto(CHAT);
    const tree = b.page.getByTestId("workspace-tree");
    await tree.locator(".node").first().waitFor();
    const stops = () => tree.evaluate((t) => [...t.querySelectorAll("button")].filter((x) => x.tabIndex >= 0).map((x) => x.textContent));
    expect(await stops()).toHaveLength(1);
    await tree.locator("button.is-selected").focus();
    const focused = () => b.page.evaluate(() => document.activeElement?.getAttribute("data-node") ?? document.activeElement?.className ?? "");
    const start = await focused();
    await b.page.keyboard.press("ArrowDown");
    const next = await focused();
    expect(next).not.toBe(start);
    await b.page.keyboard.press("ArrowUp");
    expect(await focused()).toBe(start);
    expect(await stops()).toHaveLength(1);

    await b.page.keyboard.press("ArrowDown");
    await b.page.keyboard.press("Control+k");
    const palette = b.page.getByRole("dialog", { name: "Jump to" });
    await palette.waitFor();
    await b.page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
    expect(await focused()).toBe(next);
  });
});
