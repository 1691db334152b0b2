// The terminal on the session page, in Chromium against the stand-in daemon's
// terminal streams (a real shell on a pseudo-terminal).
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { BASE, control, openBrowser, requestLog, resetStandIn, seedStorage, web, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });

let b: Browser;
const pty = async (cmd: Record<string, unknown> = {}) => {
  const r = await fetch(BASE + "/test/pty", { method: "POST", body: JSON.stringify(cmd) });
  return (await r.json()) as { open: number; streams: Array<{ query: Record<string, string>; open: boolean; received: unknown[] }> };
};

beforeEach(async () => {
  await resetStandIn();
  await pty({ reset: true });
  b = await openBrowser();
});
afterEach(async () => {
  await b.close();
});

/** The text of the terminal on screen, read from the emulator's buffer. */
function screenText(page: Page): Promise<string> {
  return page.evaluate(() => {
    type View = { element: HTMLElement; term: { buffer: { active: { length: number; getLine(i: number): { translateToString(trim: boolean): string } | undefined } } } };
    const table = (window as unknown as { __zorviTerminals: { live: Set<{ term: View; disposed: boolean }> } }).__zorviTerminals;
    const shown = [...table.live].find((a) => !a.disposed && a.term.element.isConnected);
    if (!shown) return "";
    const buf = shown.term.term.buffer.active;
    const lines: string[] = [];
    for (let i = 0; i < buf.length; i++) lines.push(buf.getLine(i)?.translateToString(true) ?? "");
    return lines.join("\n");
  });
}

async function openTerminal(node: string): Promise<void> {
  await seedStorage(b.page, {});
  await b.page.goto(`${BASE}/session/main?view=term&node=${encodeURIComponent(node)}`);
  await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
}

async function type(text: string): Promise<void> {
  await b.page.getByTestId("terminal").click();
  await b.page.keyboard.type(text);
  await b.page.keyboard.press("Enter");
}

describe("terminal", () => {
  it("shows the shell's output and echoes what is typed", async () => {
    await openTerminal("api:2");
    await expect.poll(() => screenText(b.page)).toContain("$");
    await type("echo answer-$((6*7))");
    await expect.poll(() => screenText(b.page)).toMatch(/echo answer-\$\(\(6\*7\)\)\n\s*answer-42/);
    const s = (await pty()).streams;
    expect(s).toHaveLength(1);
    expect(s[0]!.query).toEqual({ mux: "tmux", muxSession: "api" });
    expect(s[0]!.received[0]).toEqual({ type: "resize", cols: expect.any(Number), rows: expect.any(Number) });
    // the node was focused in tmux before its terminal attached
    const log = (await requestLog()).map((r) => `${r.method} ${r.path}`);
    const focus = log.indexOf("POST /gateway/v1/workspaces/focus");
    expect(focus).toBeGreaterThanOrEqual(0);
    expect(focus).toBeLessThan(log.indexOf("GET /gateway/v1/pty"));
    const body = (await requestLog()).find((r) => r.path === "/gateway/v1/workspaces/focus")!.body;
    expect(JSON.parse(body)).toEqual({ session: "api", window: "2", allowParentFallback: true });
  });

  it("a parked terminal comes back with its scrollback and its socket", async () => {
    await openTerminal("zorvi:3");
    await type("seq 1 300");
    await expect.poll(() => screenText(b.page)).toMatch(/\n300\n/);
    await b.page.locator('[data-node="api:2"]').click();
    await expect.poll(async () => (await pty()).streams.length).toBe(2);
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await expect.poll(() => screenText(b.page)).not.toMatch(/\n300\n/);

    await b.page.locator('[data-node="zorvi:3"]').click();
    await expect.poll(() => screenText(b.page)).toMatch(/^(.*\n)*1\n2\n3\n(.*\n)*300\n/);
    const st = await pty();
    expect(st.streams).toHaveLength(2);
    expect(st.open).toBe(2);
    await type("echo still-$((1+1))");
    await expect.poll(() => screenText(b.page)).toContain("still-2");
  });

  it("the server's close reason shows and reconnect opens a new stream", async () => {
    await pty({ close_reason: "pty start failed" });
    await seedStorage(b.page, {});
    await b.page.goto(`${BASE}/session/main?view=term&node=api%3A2`);
    await b.page.locator('[data-testid="terminal-slot"][data-status="closed"]').waitFor();
    await expect.poll(() => screenText(b.page)).toContain("pty start failed");
    await pty({ close_reason: null });
    await b.page.getByTestId("terminal-reconnect").click();
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    expect((await pty()).streams).toHaveLength(2);
  });

  it("answers a program's colour-scheme query and the mode-2031 request", async () => {
    await openTerminal("api:2");
    await type("printf '\\033[?996n\\033[?2031h\\033[?2031$p'; sleep 1");
    const inputs = async () =>
      ((await pty()).streams[0]!.received as Array<Record<string, unknown>>).filter((m) => m.type === "input").map((m) => m.data);
    await expect.poll(inputs).toContain("\x1b[?997;1n");
    await expect.poll(inputs).toContain("\x1b[?2031;1$y");
  });

  it("page hide closes the terminal and the event stream; page show brings both back", async () => {
    await openTerminal("api:2");
    const events = async () => ((await web({})) as { events: Record<string, unknown[]> }).events[""]?.length ?? 0;
    await expect.poll(events).toBe(1);
    const setVisible = (state: "hidden" | "visible") =>
      b.page.evaluate((st) => {
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => st });
        document.dispatchEvent(new Event("visibilitychange"));
      }, state);
    await setVisible("hidden");
    await expect.poll(async () => (await pty()).open).toBe(0);
    await expect.poll(events).toBe(0);
    await setVisible("visible");
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await expect.poll(async () => (await pty()).open).toBe(1);
    await expect.poll(events).toBe(1);
    expect((await pty()).streams).toHaveLength(2);
  });

  it("typing Ctrl+T in the terminal reaches the shell instead of opening the machine picker", async () => {
    await openTerminal("api:2");
    await b.page.getByTestId("terminal").click();
    await b.page.keyboard.press("Control+t");
    // the key reaching the shell shows the page has handled it: a picker it opened would be there by now
    await expect.poll(async () => (await pty()).streams[0]!.received.at(-1)).toEqual({ type: "input", data: "\x14" });
    expect(await b.page.getByTestId("machine-picker").count()).toBe(0);
  });
});

describe("files on a terminal", () => {
  it("a dropped and a pasted file are uploaded and their escaped paths typed; a Files-tab path gets its @", async () => {
    await openTerminal("api:2");
    const box = b.page.getByTestId("terminal");
    await box.evaluate((el) => {
      const dt = new DataTransfer();
      dt.items.add(new File(["hello"], "my notes (1).txt", { type: "text/plain" }));
      el.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    const inputs = async () =>
      ((await pty()).streams[0]!.received as Array<Record<string, unknown>>).filter((m) => m.type === "input").map((m) => m.data);
    await expect.poll(inputs).toContain("/tmp/zorvi-uploads/my\\ notes\\ \\(1\\).txt ");
    await b.page.locator(".xterm-helper-textarea").evaluate((el) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array([1, 2, 3])], "shot.png", { type: "image/png" }));
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    await expect.poll(inputs).toContain("/tmp/zorvi-uploads/shot.png ");
    await box.evaluate((el) => {
      const dt = new DataTransfer();
      dt.setData("application/x-zorvi-file", "src/a b.ts");
      el.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await expect.poll(inputs).toContain("@src/a\\ b.ts ");
    const uploads = ((await web({})) as { uploads: Array<{ name: string; form: string; size: number }> }).uploads;
    expect(uploads.map((u) => [u.name, u.form, u.size])).toEqual([["my notes (1).txt", "raw", 5], ["shot.png", "raw", 3]]);
  });
});

describe("clipboard images on a terminal in a plain browser", () => {
  it("a paste without files or text reads the clipboard's image, uploads it and types its path", async () => {
    await openTerminal("api:2");
    await b.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: BASE });
    await b.page.evaluate(async () => {
      const c = document.createElement("canvas");
      c.width = c.height = 3;
      const png = await new Promise<Blob>((r) => c.toBlob((x) => r(x!), "image/png"));
      await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
    });
    await b.page.locator(".xterm-helper-textarea").evaluate((el) => {
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true }));
    });
    const inputs = async () =>
      ((await pty()).streams[0]!.received as Array<Record<string, unknown>>).filter((m) => m.type === "input").map((m) => m.data);
    await expect.poll(inputs).toContain("/tmp/zorvi-uploads/image.png ");
    const uploads = ((await web({})) as { uploads: Array<{ name: string; form: string }> }).uploads;
    expect(uploads.map((u) => [u.name, u.form])).toEqual([["image.png", "raw"]]);
  });
});

describe("tmux control mode", () => {
  it("streams one pane, switches panes on the same socket, and takes its size from the server", async () => {
    await pty({ panes: { "zorvi:3": "first pane\r\n", "%8": "htop pane\r\n" } });
    await seedStorage(b.page, { "zorvi.terminal.prefs": JSON.stringify({ tmuxPaneStreams: true }) });
    await b.page.goto(`${BASE}/session/main?view=term&node=zorvi%3A3`);
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await expect.poll(() => screenText(b.page)).toContain("first pane");
    await b.page.locator(".node.pane").nth(1).click();
    await expect.poll(() => screenText(b.page)).toContain("htop pane");
    const st = await pty();
    expect(st.streams).toHaveLength(1);
    const q = st.streams[0]!.query;
    expect([q.mux, q.pane, q.muxSession]).toEqual(["tmux", "zorvi:3", "zorvi"]);
    const got = st.streams[0]!.received as Array<Record<string, unknown>>;
    expect(got).toContainEqual({ type: "select", pane: "%8" });
    const lastResize = got.filter((m) => m.type === "resize").at(-1)!;
    const size = await b.page.evaluate(() => {
      const a = [...(window as unknown as { __zorviTerminals: { live: Set<{ term: { cols: number; rows: number }; disposed: boolean }> } }).__zorviTerminals.live].find((x) => !x.disposed)!;
      return [a.term.cols, a.term.rows];
    });
    expect(size).toEqual([lastResize.cols, lastResize.rows]);
  });
});

describe("herdr control mode", () => {
  it("three quick pane switches end with one socket streaming the last pane", async () => {
    const panes = ["p1", "p2", "p3", "p4"].map((id) => ({ id, label: id, title: `pane ${id}` }));
    await web({
      hosts: {
        "": {
          muxes: [{ id: "herdr:default", active: true }],
          tree: {
            kind: "herdr",
            capabilities: { paneFocus: "exact" },
            groups: [{ id: "ws", label: "ws", focused: true, children: [{ id: "t1", label: "t1", focused: true, paneCount: 4, panes }] }],
          },
        },
      },
    });
    await seedStorage(b.page, { "zorvi.terminal.prefs": JSON.stringify({ herdrPaneStreams: true }) });
    await b.page.goto(`${BASE}/session/main?view=term&node=p1`);
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await expect.poll(() => screenText(b.page)).toContain("pane p1");
    const rows = b.page.locator(".node.pane");
    for (const i of [1, 2, 3]) await rows.nth(i).click();
    await expect.poll(() => screenText(b.page)).toContain("pane p4");
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await expect.poll(async () => (await pty()).open).toBe(1);
    const st = await pty();
    const open = st.streams.filter((x) => x.open);
    expect(open.map((x) => [x.query.mux, x.query.pane, x.query.hideSidebar])).toEqual([["herdr", "p4", undefined]]);
    expect(st.streams[0]!.query.pane).toBe("p1");
  });
});

describe("event stream health", () => {
  it("the offline overlay appears after three failed reconnects and leaves when the stream returns", async () => {
    await openTerminal("api:2");
    await expect.poll(async () => ((await web({})) as { events: Record<string, unknown[]> }).events[""]?.length ?? 0).toBe(1);
    await control({ rules: [{ path: "/gateway/events", status: 502, json: { error: "gateway unavailable: connection refused" } }] });
    const t0 = Date.now();
    await web({ drop_events: [""] });
    await b.page.getByTestId("offline-overlay").waitFor({ timeout: 15_000 });
    expect(Date.now() - t0).toBeGreaterThan(2_500);
    await control({ reset: true });
    await b.page.getByTestId("offline-overlay").waitFor({ state: "detached", timeout: 15_000 });
    // the terminal stayed on its own stream throughout
    expect((await pty()).open).toBe(1);
  });
});

describe("screenshots", () => {
  for (const theme of ["dark", "light"] as const)
    it(`a live terminal, ${theme}`, async () => {
      await b.close();
      b = await openBrowser({ colorScheme: theme });
      await openTerminal("zorvi:3");
      await type("printf '\\033[1;32mok\\033[0m build \\033[33m3 warnings\\033[0m \\033[31m0 errors\\033[0m\\n'; ls -la /");
      await expect.poll(() => screenText(b.page)).toContain("0 errors");
      // the text is in the buffer; two frames later it is painted
      await b.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      await b.page.screenshot({ path: `${OUT}/terminal-${theme}.png` });
    });
});
