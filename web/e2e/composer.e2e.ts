// The composer's slash commands, model picker, images, attachments and
// sent-message search against the stand-in daemon.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { BASE, openBrowser, requestLog, resetStandIn, seedStorage, standIn, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });
const SESSION = "c0ffee01-aaaa-bbbb-cccc-000000000001";
const CHAT = BASE + "/session/main?view=chat&node=zorvi%3A1";
// a 1x1 PNG
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const post = standIn;
const prompts = async () => (await requestLog()).filter((r) => r.method === "POST" && r.path === "/gateway/v1/prompt").map((r) => JSON.parse(r.body).text);

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  await post("/test/agents", { reset: true });
  await post("/test/transcripts", { reset: true, lines: { [SESSION]: [{ line: 0, type: "assistant", message: { content: [{ type: "text", text: "Ready." }] } }] } });
});
afterEach(async () => {
  await b?.close();
});

async function openChat(theme: "dark" | "light" = "dark") {
  b = await openBrowser({ colorScheme: theme });
  await seedStorage(b.page, {});
  await b.page.goto(CHAT);
  await b.page.locator('[data-kind="agent"]').waitFor();
  return b.page.getByTestId("composer");
}

describe("composer", () => {
  for (const theme of ["dark", "light"] as const)
    it(`a slash command is picked from the daemon's and the agent's suggestions and sent (${theme})`, async () => {
      await post("/test/agents", { suggestions: [{ kind: "command", label: "/compact", detail: "Summarise the conversation to free context" }, { kind: "command", label: "/clear" }] });
      const composer = await openChat(theme);
      const status = { source: "claude", session: SESSION, status: "idle", commands: [{ name: "/context", description: "Show what fills the context" }, "/cost"] };
      // the stream may still be opening: push until the agent's own commands show
      await expect
        .poll(async () => {
          await web({ push: [{ target: "", message: { agentStatus: status } }] });
          await composer.fill("/");
          return b.page.getByTestId("slash-menu").locator("li").count();
        })
        .toBe(2);
      await composer.pressSequentially("co");
      await expect
        .poll(() => b.page.getByTestId("slash-menu").locator("li").allInnerTexts())
        .toEqual(["/compact\nSummarise the conversation to free context", "/context\nShow what fills the context", "/cost"]);
      const asked = (await requestLog()).filter((r) => r.path === "/gateway/v1/composer/suggestions").at(-1)!;
      expect(new URLSearchParams(asked.raw_query).get("query")).toBe("/co");
      expect(new URLSearchParams(asked.raw_query).get("kind")).toBe("command");
      await composer.press("ArrowDown");
      await b.page.screenshot({ path: `${OUT}/composer-slash-${theme}.png` });
      await composer.press("Enter");
      expect(await composer.inputValue()).toBe("/context ");
      expect(await b.page.getByTestId("slash-menu").count()).toBe(0);
      await composer.press("Enter");
      await expect.poll(prompts).toEqual(["/context"]);
    });

  it("the model picker sends the chosen model's command", async () => {
    await post("/test/agents", { models: [{ id: "sonnet", label: "Sonnet 4.5" }, { id: "opus", label: "Opus 4", command: "/model claude-opus-4" }] });
    await openChat();
    await b.page.getByTestId("model-picker").click();
    const list = b.page.getByTestId("model-list");
    await list.getByRole("option", { name: /Opus 4/ }).click();
    await expect.poll(prompts).toEqual(["/model claude-opus-4"]);
    expect(await list.count()).toBe(0);
  });

  it("a pasted image waits as a chip and is pasted before the text", async () => {
    const composer = await openChat();
    await composer.evaluate((el, png) => {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], "shot.png", { type: "image/png" }));
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    }, PNG);
    await b.page.getByTestId("pasted-image").waitFor();
    await composer.fill("What is wrong here?");
    await composer.press("Enter");
    await expect.poll(prompts).toEqual(["What is wrong here?"]);
    const log = (await requestLog()).filter((r) => r.method === "POST" && (r.path === "/gateway/v1/paste" || r.path === "/gateway/v1/prompt"));
    expect(log.map((r) => r.path)).toEqual(["/gateway/v1/paste", "/gateway/v1/prompt"]);
    expect(JSON.parse(log[0]!.body)).toEqual({ data: PNG, mimeType: "image/png", source: "claude", sessionId: SESSION });
    await b.page.getByTestId("pasted-image").waitFor({ state: "detached" });
  });

  it("waiting images, attachments and pasted blocks stay with the draft across an agent switch and a reload", async () => {
    const composer = await openChat();
    const block = Array.from({ length: 12 }, (_, i) => `log line ${i + 1}`).join("\n");
    await composer.evaluate(
      (el, { png, block }) => {
        const dt = new DataTransfer();
        dt.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], "shot.png", { type: "image/png" }));
        el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
        const text = new DataTransfer();
        text.setData("text/plain", block);
        el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: text, bubbles: true, cancelable: true }));
      },
      { png: PNG, block },
    );
    // an upload the daemon never receives waits as a failed attachment
    await b.page.route("**/v1/upload**", (r) => r.abort());
    await b.page.getByTestId("attach-input").setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello\n") });
    await composer.fill("Look at these");
    const waiting = async () => ({
      images: await b.page.getByTestId("pasted-image").count(),
      blocks: await b.page.getByTestId("pasted-blocks").locator(".pasted-chip").count(),
      files: await b.page.getByTestId("attachment").allInnerTexts(),
      text: await b.page.getByTestId("composer").inputValue(),
    });
    const want = { images: 1, blocks: 1, files: [expect.stringContaining("notes.txt could not be uploaded")], text: "Look at these" };
    await expect.poll(waiting).toEqual(want);
    await b.page.unroute("**/v1/upload**");

    // another agent has its own composer; coming back finds everything
    await b.page.locator('[data-node="zorvi:2"]').click();
    await expect.poll(() => b.page.getByTestId("pasted-image").count()).toBe(0);
    await b.page.locator('[data-node="zorvi:1"]').click();
    await expect.poll(waiting).toEqual(want);

    await b.page.reload();
    await b.page.locator('[data-kind="agent"]').waitFor();
    await expect.poll(waiting).toEqual(want);
    await b.page.screenshot({ path: `${OUT}/composer-kept-draft.png` });

    // what came back is whole: the daemon receives the image and the block
    await b.page.getByTestId("composer").press("Enter");
    await expect.poll(prompts).toEqual(["Look at these"]);
    const body = (await requestLog()).filter((r) => r.method === "POST" && r.path === "/gateway/v1/prompt").map((r) => JSON.parse(r.body))[0];
    expect(body.pastedText).toEqual([block]);
    const pastes = (await requestLog()).filter((r) => r.method === "POST" && r.path === "/gateway/v1/paste").map((r) => JSON.parse(r.body).data);
    expect(pastes).toEqual([PNG]);
    await b.page.getByTestId("pasted-image").waitFor({ state: "detached" });
    // a reload after the send finds nothing left to send but the failed attachment
    await b.page.reload();
    await b.page.locator('[data-kind="agent"]').waitFor();
    await expect.poll(waiting).toEqual({ images: 0, blocks: 0, files: [expect.stringContaining("notes.txt")], text: "" });
  });

  it("in a plain browser an image on the system clipboard is pasted through the clipboard API", async () => {
    const composer = await openChat();
    await b.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: BASE });
    await b.page.evaluate(async (png) => {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      await navigator.clipboard.write([new ClipboardItem({ "image/png": new Blob([bytes], { type: "image/png" }) })]);
    }, PNG);
    const paste = (text: string) =>
      composer.evaluate((el, t) => {
        // what a paste gives the page when the image reached only the system clipboard
        const dt = new DataTransfer();
        if (t) dt.setData("text/plain", t);
        el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
      }, text);
    await composer.focus();
    // a text paste leaves the clipboard unread
    await paste("hello");
    await paste("");
    await b.page.getByTestId("pasted-image").waitFor();
    expect(await b.page.getByTestId("pasted-image").count()).toBe(1);
    await composer.fill("What is this?");
    await composer.press("Enter");
    await expect.poll(prompts).toEqual(["What is this?"]);
    const pasted = (await requestLog()).filter((r) => r.method === "POST" && r.path === "/gateway/v1/paste");
    // the browser re-encodes what it puts on the clipboard: the same kind of picture, not the same bytes
    expect(pasted.map((r) => JSON.parse(r.body))).toEqual([{ data: expect.stringMatching(/^iVBORw0KGgo/), mimeType: "image/png", source: "claude", sessionId: SESSION }]);
  });

  it("a daemon without the chat routes says it is too old and keeps the message", async () => {
    await post("/test/control", { rules: [{ method: "POST", path: "/gateway/v1/prompt", status: 404, json: { error: "not found" } }] });
    const composer = await openChat();
    await composer.fill("Are you there?");
    await composer.press("Enter");
    await expect.poll(() => b.page.locator(".composer [role=alert]").textContent()).toContain("The host daemon is too old for chat. Update it with “zorvi-hook update”.");
    expect(await composer.inputValue()).toBe("Are you there?");
  });

  it("an image the pane refuses keeps the message and says why", async () => {
    await post("/test/agents", { fail: { paste: { status: 422, error: "this pane takes no images" } } });
    const composer = await openChat();
    await composer.evaluate((el, png) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], "shot.png", { type: "image/png" }));
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    }, PNG);
    await b.page.getByTestId("pasted-image").waitFor();
    await composer.fill("Look");
    await composer.press("Enter");
    await expect.poll(() => b.page.locator(".composer [role=alert]").textContent()).toBe("This agent’s pane does not take images.");
    expect(await prompts()).toEqual([]);
    expect(await composer.inputValue()).toBe("Look");
    expect(await b.page.getByTestId("pasted-image").count()).toBe(1);
  });

  it("an attached file is uploaded and its path joins the message", async () => {
    const composer = await openChat();
    await composer.fill("Read this:");
    await b.page.getByTestId("attach-input").setInputFiles({ name: "notes v2.txt", mimeType: "text/plain", buffer: Buffer.from("hello\n") });
    await expect.poll(() => composer.inputValue()).toBe("Read this: @/tmp/zorvi-uploads/notes\\ v2.txt ");
    const up = (await requestLog()).filter((r) => r.path === "/gateway/v1/upload");
    expect(up.map((r) => [r.raw_query, r.body])).toEqual([["name=notes%20v2.txt", "hello\n"]]);
  });

  it.each([
    ["/clear", "chat"],
    ["/new", "term"],
  ])("codex starting over with %s clears the chat view", async (cmd, view) => {
    const codex = "c0ffee01-aaaa-bbbb-cccc-000000000002";
    await post("/test/transcripts", { lines: { [codex]: [{ line: 0, type: "assistant", message: { content: [{ type: "text", text: "Old work." }] } }] } });
    b = await openBrowser();
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/session/main?view=chat&node=zorvi%3A2");
    await b.page.locator('[data-kind="agent"]').waitFor();
    const composer = b.page.getByTestId("composer");
    await composer.fill(cmd);
    await composer.press("Enter");
    await expect.poll(prompts).toEqual([cmd]);
    await expect.poll(() => new URL(b.page.url()).searchParams.get("view")).toBe(view);
    if (view === "chat") await expect.poll(() => b.page.locator('[data-kind="agent"]').count()).toBe(0);
  });

  it("sent messages can be searched and put back in the composer", async () => {
    const composer = await openChat();
    for (const m of ["run the tests", "fix the relay", "run the linters"]) {
      await composer.fill(m);
      await composer.press("Enter");
      await expect.poll(() => composer.inputValue()).toBe("");
    }
    await composer.press("Control+r");
    const search = b.page.getByTestId("sent-search");
    await search.getByRole("textbox").fill("run");
    expect(await search.locator(".sent-list button").allInnerTexts()).toEqual(["run the linters", "run the tests"]);
    await search.getByRole("textbox").press("ArrowDown");
    await search.getByRole("textbox").press("Enter");
    expect(await composer.inputValue()).toBe("run the tests");
    expect(await search.count()).toBe(0);
  });
  it("text typed while a message is on its way stays; only the sent message leaves the composer", async () => {
    const composer = await openChat();
    // hold the prompt in the page until the user has typed more, then let it reach the daemon
    let release!: () => void;
    const typed = new Promise<void>((r) => (release = r));
    await b.page.route("**/gateway/v1/prompt", async (route) => {
      await typed;
      await route.continue();
    });
    await composer.fill("first message");
    await composer.press("Enter");
    await expect.poll(() => b.page.getByTestId("send").isDisabled()).toBe(true);
    await composer.press("End");
    await composer.pressSequentially(" and a second thought");
    release();
    await expect.poll(prompts).toEqual(["first message"]);
    await expect.poll(() => composer.inputValue()).toBe("and a second thought");
    // the kept text is the stored draft too
    await b.page.reload();
    await expect.poll(() => b.page.getByTestId("composer").inputValue()).toBe("and a second thought");
  });
});
