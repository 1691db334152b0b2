// The terminal as a user of a good terminal meets it, in Chromium against the
// stand-in's real shell (and real tmux run in it): the wheel, copying,
// leaving the terminal by keyboard, the theme of parked terminals, a dropped
// link and the first keys typed while a stream opens.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { mkdirSync } from "node:fs";
import { BASE, control, openBrowser, resetStandIn, seedStorage, type Browser } from "./harness";

const OUT = resolve(import.meta.dirname, "../../build/screenshots");
mkdirSync(OUT, { recursive: true });

let b: Browser;
type Stream = { query: Record<string, string>; open: boolean; received: Array<Record<string, unknown>> };
const pty = async (cmd: Record<string, unknown> = {}) => {
  const r = await fetch(BASE + "/test/pty", { method: "POST", body: JSON.stringify(cmd) });
  return (await r.json()) as { open: number; streams: Stream[] };
};
const inputs = async (stream = -1) => {
  const s = (await pty()).streams.at(stream);
  return (s?.received ?? []).filter((m) => m.type === "input").map((m) => m.data as string);
};

beforeEach(async () => {
  await resetStandIn();
  await pty({ reset: true });
  b = await openBrowser();
  await b.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: BASE });
});
afterEach(async () => {
  await b.close();
});

/** The rows the emulator shows, read from its DOM renderer. */
function screenText(): Promise<string> {
  return b.page.evaluate(() =>
    [...document.querySelectorAll(".terminal-slot .xterm-rows > div")].map((r) => (r.textContent ?? "").trimEnd()).join("\n"),
  );
}

async function openTerminal(node = "api:2"): Promise<void> {
  await seedStorage(b.page, { "zorvi.terminal.prefs": JSON.stringify({ renderer: "dom" }) });
  await b.page.goto(`${BASE}/session/main?view=term&node=${encodeURIComponent(node)}`);
  await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
}

async function run(command: string, shows: string | RegExp): Promise<void> {
  await b.page.getByTestId("terminal").click();
  await b.page.keyboard.type(command);
  await b.page.keyboard.press("Enter");
  await expect.poll(screenText, { timeout: 15_000 }).toMatch(shows);
}

/** Real tmux on its own server, run by the stand-in as the session's terminal. */
class Tmux {
  readonly socket = `zorvi-e2e-${process.pid}-${Math.random().toString(36).slice(2, 8)}`;
  private dir = mkdtempSync(join(tmpdir(), "zorvi-tmux-"));
  readonly conf = join(this.dir, "tmux.conf");
  constructor(mouse: boolean) {
    writeFileSync(this.conf, `set -g mouse ${mouse ? "on" : "off"}\nset -g history-limit 5000\nset -g status off\n`);
  }
  argv(): string[] {
    return ["tmux", "-L", this.socket, "-f", this.conf, "new-session", "-s", "w", "sh"];
  }
  /** pane_in_mode and scroll_position of the session's pane. */
  mode(): { inMode: boolean; position: number } {
    const out = execFileSync("tmux", ["-L", this.socket, "display", "-p", "-t", "w", "#{pane_in_mode} #{scroll_position}"], { encoding: "utf8" });
    const [m, p] = out.trim().split(" ");
    return { inMode: m === "1", position: Number(p || 0) };
  }
  stop(): void {
    execFileSync("tmux", ["-L", this.socket, "kill-server"], { stdio: "ignore" });
    rmSync(this.dir, { recursive: true, force: true });
  }
}

async function wheelOverTerminal(deltaY: number, times: number): Promise<void> {
  const box = (await b.page.locator(".terminal-slot .xterm-screen").boundingBox())!;
  await b.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < times; i++) await b.page.mouse.wheel(0, deltaY);
}

describe("the wheel over tmux", () => {
  it.each([{ mouse: false }, { mouse: true }])("never types keys at the prompt (tmux mouse $mouse)", async ({ mouse }) => {
    const tmux = new Tmux(mouse);
    try {
      await pty({ command: tmux.argv() });
      await openTerminal();
      await run("seq 1 300", /\n300\n/);
      const before = (await inputs()).length;
      await wheelOverTerminal(-120, 5);
      if (mouse) {
        // tmux's own copy mode, scrolled back into its history
        await expect.poll(() => tmux.mode().inMode).toBe(true);
        expect(tmux.mode().position).toBeGreaterThan(0);
        await expect.poll(screenText).not.toMatch(/\n300\n/);
        // back at the bottom tmux leaves copy mode by itself
        await wheelOverTerminal(120, 30);
        await expect.poll(() => tmux.mode().inMode).toBe(false);
      } else {
        await b.page.getByTestId("terminal-wheel-hint").waitFor();
        expect(tmux.mode().inMode).toBe(false);
      }
      // whatever went to tmux were mouse reports, never cursor keys
      const sent = (await inputs()).slice(before);
      expect(sent.every((d) => d.startsWith("\x1b[<"))).toBe(true);
      expect(sent.length > 0).toBe(mouse);
      // the prompt is still empty: nothing of the history came back
      await run("echo done-$((40+2))", /done-42/);
      expect(await screenText()).not.toMatch(/\$ seq 1 300echo/);
    } finally {
      tmux.stop();
    }
  });
});

describe("copying", () => {
  /** Double-clicks the word at the start of the first row that shows it. */
  async function selectWord(word: string): Promise<void> {
    const row = b.page.locator(".terminal-slot .xterm-rows > div", { hasText: word }).first();
    const box = (await row.boundingBox())!;
    const cols = await b.page.evaluate(() => {
      const r = document.querySelector(".terminal-slot .xterm-rows > div")!;
      const span = document.createElement("span");
      span.textContent = "W";
      r.appendChild(span);
      const w = span.getBoundingClientRect().width;
      span.remove();
      return w;
    });
    await b.page.mouse.dblclick(box.x + cols * 2.5, box.y + box.height / 2);
  }
  const clipboard = () => b.page.evaluate(() => navigator.clipboard.readText());
  const setClipboard = (s: string) => b.page.evaluate((t) => navigator.clipboard.writeText(t), s);

  it("Ctrl+Shift+C, Ctrl+C on a selection and the right-click menu copy plain text; Ctrl+C alone interrupts", async () => {
    await openTerminal();
    await run("clear; echo COPYME4242", /COPYME4242/);
    for (const how of ["ctrl-shift-c", "ctrl-c", "menu"] as const) {
      await setClipboard("before");
      await selectWord("COPYME4242");
      const sentBefore = (await inputs()).length;
      if (how === "menu") {
        const box = (await b.page.locator(".terminal-slot .xterm-screen").boundingBox())!;
        await b.page.mouse.click(box.x + 40, box.y + 40, { button: "right" });
        await b.page.getByTestId("terminal-menu").getByRole("menuitem", { name: "Copy" }).click();
      } else await b.page.keyboard.press(how === "ctrl-c" ? "Control+c" : "Control+Shift+C");
      await expect.poll(clipboard, { message: how }).toBe("COPYME4242");
      expect((await inputs()).length, how).toBe(sentBefore);
    }
    // with nothing selected Ctrl+C is the interrupt
    await b.page.getByTestId("terminal").click();
    await b.page.keyboard.press("Control+c");
    await expect.poll(async () => (await inputs()).at(-1)).toBe("\x03");
    // the menu's Paste types the clipboard
    await setClipboard("echo pasted-$((3*3))");
    const box = (await b.page.locator(".terminal-slot .xterm-screen").boundingBox())!;
    await b.page.mouse.click(box.x + 40, box.y + 40, { button: "right" });
    await b.page.getByTestId("terminal-menu").getByRole("menuitem", { name: "Paste" }).click();
    await b.page.keyboard.press("Enter");
    await expect.poll(screenText).toMatch(/pasted-9/);
  });
});

describe("the keyboard leaves a focused terminal", () => {
  it("Ctrl+K stays a control character, Ctrl+Shift+K opens the palette, Ctrl+Shift+Esc moves the focus out", async () => {
    await openTerminal();
    await b.page.getByTestId("terminal").click();
    await b.page.keyboard.press("Control+k");
    await b.page.keyboard.press("Tab");
    await expect.poll(() => inputs()).toEqual(expect.arrayContaining(["\x0b", "\t"]));
    expect(await b.page.getByRole("dialog", { name: "Jump to" }).count()).toBe(0);
    await b.page.keyboard.press("Control+Shift+K");
    await b.page.getByRole("dialog", { name: "Jump to" }).waitFor();
    await b.page.keyboard.press("Escape");
    await b.page.getByRole("dialog", { name: "Jump to" }).waitFor({ state: "detached" });

    await b.page.getByTestId("terminal").click();
    const inTerminal = () => b.page.evaluate(() => !!document.activeElement?.closest(".xterm"));
    expect(await inTerminal()).toBe(true);
    const sent = (await inputs()).length;
    await b.page.keyboard.press("Control+Shift+Escape");
    await expect.poll(inTerminal).toBe(false);
    expect(await b.page.evaluate(() => document.activeElement !== document.body)).toBe(true);
    expect((await inputs()).length).toBe(sent);
  });
});

describe("theme", () => {
  it("a terminal parked while the theme changed comes back in the new colours", async () => {
    await openTerminal("api:2");
    const colours = () =>
      b.page.evaluate(() => {
        const rows = document.querySelector(".terminal-slot .xterm-rows") as HTMLElement;
        const probe = document.createElement("span");
        probe.style.color = getComputedStyle(document.documentElement).getPropertyValue("--color-text").trim();
        document.body.appendChild(probe);
        const want = getComputedStyle(probe).color;
        probe.remove();
        return { shown: getComputedStyle(rows).color, want };
      });
    const dark = await colours();
    expect(dark.shown).toBe(dark.want);
    await b.page.locator('[data-node="zorvi:3"]').click();
    await expect.poll(async () => (await pty()).open).toBe(2);
    // the page follows the system's light or dark choice
    await b.page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => b.page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await b.page.locator('[data-node="api:2"]').click();
    await expect.poll(async () => (await colours()).shown).not.toBe(dark.shown);
    const light = await colours();
    expect(light.shown).toBe(light.want);
    // the same terminal came back: no third stream
    expect((await pty()).streams).toHaveLength(2);
  });
});

describe("a dropped link", () => {
  it("shows a notice with Reconnect and says how many typed characters were not sent", async () => {
    await openTerminal();
    await run("echo up", /\nup\n/);
    await pty({ drop: true });
    const down = b.page.getByTestId("terminal-down");
    await down.waitFor();
    expect(await down.innerText()).toContain("dropped by test");
    await b.page.locator(".terminal-slot .xterm-helper-textarea").focus();
    await b.page.keyboard.type("abc");
    await expect.poll(() => b.page.getByTestId("terminal-unsent").innerText().catch(() => "")).toContain("3");
    await b.page.screenshot({ path: `${OUT}/terminal-link-down.png` });
    await down.getByRole("button", { name: "Reconnect" }).click();
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await expect.poll(async () => (await pty()).streams.length).toBe(2);
    // the keys typed into the dead link never reach the new stream
    await run("echo again", /\nagain\n/);
    expect((await inputs()).join("")).not.toContain("abc");
  });

  it("after a reconnect, switching nodes still takes parked terminals back", async () => {
    await openTerminal("api:2");
    await b.page.getByTestId("terminal-reconnect").click();
    await expect.poll(async () => (await pty()).streams.length).toBe(2);
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await b.page.locator('[data-node="zorvi:3"]').click();
    await expect.poll(async () => (await pty()).streams.length).toBe(3);
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await b.page.locator('[data-node="api:2"]').click();
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    await b.page.locator('[data-node="zorvi:3"]').click();
    await b.page.locator('[data-testid="terminal-slot"][data-status="live"]').waitFor();
    const st = await pty();
    expect(st.streams).toHaveLength(3);
    expect(st.open).toBe(2);
  });
});

describe("the first keys", () => {
  it("typed while the stream is still opening reach the shell whole", async () => {
    await control({ rules: [{ path: "/gateway/v1/pty", delay: 1.5, times: 1 }] });
    await seedStorage(b.page, { "zorvi.terminal.prefs": JSON.stringify({ renderer: "dom" }) });
    await b.page.goto(`${BASE}/session/main?view=term&node=api%3A2`);
    await b.page.locator('[data-testid="terminal-slot"][data-status="connecting"] .xterm').waitFor();
    await b.page.locator(".terminal-slot .xterm").click();
    await b.page.keyboard.type("printf 'early-%s\\n' $((2+3))");
    await b.page.keyboard.press("Enter");
    // the shell may echo the early keys before or after its first prompt
    await expect.poll(screenText, { timeout: 15_000 }).toMatch(/^(\$ )?printf 'early-%s\\n' \$\(\(2\+3\)\)\n(\$ )?early-5\n/);
    expect((await inputs()).join("")).toBe("printf 'early-%s\\n' $((2+3))\r");
  });
});
