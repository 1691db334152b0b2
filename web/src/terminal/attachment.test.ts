import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Attachment } from "./attachment";
import { Attachments, TabClosedError } from "./attachments";
import { FLOOD_WRITE_MS } from "./output";
import { ClosingSockets } from "./socket";
import type { AttachTarget } from "./target";
import { FakeTerm, SocketLog } from "./testFakes";

const loc = { protocol: "http:", host: "127.0.0.1:9" };
const tmuxPane: AttachTarget = { tabId: "h|", host: "h", mux: "tmux", muxSession: "s", streamPane: "%1", hideHerdrSidebar: false };
const herdrPane: AttachTarget = { tabId: "h|", host: "h", mux: "herdr", streamPane: "p1", hideHerdrSidebar: false };
const session: AttachTarget = { tabId: "|", host: "", mux: "tmux", muxSession: "work", hideHerdrSidebar: false };

let sockets: SocketLog;
beforeEach(() => {
  sockets = new SocketLog();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

function attach(target: AttachTarget, extra: Partial<ConstructorParameters<typeof Attachment>[2]> = {}) {
  const term = new FakeTerm();
  const a = new Attachment(target, term, { socket: sockets.make, closing: new ClosingSockets(), location: loc, ...extra });
  a.connect();
  return { a, term, s: sockets.last };
}

describe("opening a stream", () => {
  it("on open: live, ack 0, then the size; focus unless an overlay holds it", () => {
    const { a, term, s } = attach(session);
    expect(a.status).toBe("connecting");
    s.open();
    expect(a.status).toBe("live");
    expect(s.sent).toEqual([{ type: "ack", bytes: 0 }, { type: "resize", cols: 100, rows: 30 }]);
    expect(term.focused).toBe(1);
    const other = attach(session, { mayFocus: () => false });
    other.s.open();
    expect(other.term.focused).toBe(0);
  });

  it("a close prints the server's reason dimmed; an error then a close ends closed", () => {
    const { a, term, s } = attach(session);
    s.open();
    s.onerror?.({});
    expect(a.status).toBe("error");
    s.closed("pty start failed\x1b]52;c;ZXZpbA==\x07");
    expect(a.status).toBe("closed");
    expect(term.text()).toContain("\x1b[2mpty start failed ]52;c;ZXZpbA== \x1b[0m");
  });
});

describe("acknowledgement of processed output", () => {
  it.each([
    { frame: 100_000, atOnce: [100_000], after250: [100_000] },
    { frame: 10, atOnce: [], after250: [10] },
    { frame: 65_536, atOnce: [65_536], after250: [65_536] },
  ])("one frame of $frame bytes", ({ frame, atOnce, after250 }) => {
    const { s } = attach(session);
    s.open();
    s.receive(new Uint8Array(frame).buffer);
    const acks = () => s.ofType("ack").slice(1).map((m) => m.bytes);
    expect(acks()).toEqual(atOnce);
    vi.advanceTimersByTime(249);
    expect(acks()).toEqual(atOnce);
    vi.advanceTimersByTime(1);
    expect(acks()).toEqual(after250);
    vi.advanceTimersByTime(5_000);
    expect(acks()).toEqual(after250);
  });

  it("counts only what the terminal has processed, text frames by their UTF-8 length", () => {
    const { s, term } = attach({ ...session, mux: "herdr" });
    term.autoProcess = false;
    s.open();
    s.receive(new Uint8Array(70_000).buffer);
    s.receive("héllo");
    vi.advanceTimersByTime(1_000);
    expect(s.ofType("ack")).toHaveLength(1);
    term.process();
    expect(s.ofType("ack").at(-1)).toEqual({ type: "ack", bytes: 70_000 });
    // the text came during a flood: it is written at the next flood write, then processed
    vi.advanceTimersByTime(FLOOD_WRITE_MS);
    term.process();
    vi.advanceTimersByTime(250);
    expect(s.ofType("ack").at(-1)).toEqual({ type: "ack", bytes: 70_006 });
  });

  it("sends nothing once the socket has closed", () => {
    const { s } = attach(session);
    s.open();
    s.receive(new Uint8Array(10).buffer);
    s.closed();
    vi.advanceTimersByTime(1_000);
    expect(s.ofType("ack")).toHaveLength(1);
  });
});

describe("tmux control mode", () => {
  it("a container resize asks the server; the terminal keeps its size until a size record", () => {
    const { a, s, term } = attach(tmuxPane);
    s.open();
    const before = [term.cols, term.rows];
    term.fits = { cols: 132, rows: 40 };
    s.sent = [];
    a.sendResize();
    expect(s.sent).toEqual([{ type: "resize", cols: 132, rows: 40 }]);
    expect([term.cols, term.rows]).toEqual(before);
    s.receive('{"cols":132,"rows":40,"type":"size"}');
    expect([term.cols, term.rows]).toEqual([132, 40]);
    for (const bad of ['{"type":"size","cols":0,"rows":5}', '{"type":"size","cols":"9","rows":5}', "{", '{"type":"other","cols":9,"rows":9}'])
      s.receive(bad);
    expect(term.resizes).toEqual([[132, 40]]);
    expect(term.text()).not.toContain("size");
  });

  it("the size applies after the output before it has been processed", () => {
    const { s, term } = attach(tmuxPane);
    term.autoProcess = false;
    s.open();
    s.receive(new Uint8Array([65]).buffer);
    s.receive('{"type":"size","cols":90,"rows":20}');
    expect(term.resizes).toEqual([]);
    term.process();
    expect(term.resizes).toEqual([[90, 20]]);
  });

  it("the query carries pane and size; a pane switched while connecting is selected on open", () => {
    const { a, s } = attach(tmuxPane);
    expect(s.query).toEqual({ mux: "tmux", pane: "%1", cols: "100", rows: "30", muxSession: "s", host: "h" });
    a.selectPane("%2");
    expect(s.sent).toEqual([]);
    s.open();
    expect(s.sent[0]).toEqual({ type: "select", pane: "%2" });
    a.selectPane("%3");
    expect(s.sent.at(-1)).toEqual({ type: "select", pane: "%3" });
    expect(sockets.all).toHaveLength(1);
  });
});

describe("herdr control mode", () => {
  it("three quick pane switches: never two sockets open, the last pane wins", async () => {
    const { a, s, term } = attach(herdrPane);
    s.open();
    let most = 0;
    const watch = () => (most = Math.max(most, sockets.all.filter((x) => x.readyState === 1).length));
    for (const p of ["p2", "p3", "p4"]) {
      a.selectPane(p);
      await vi.advanceTimersByTimeAsync(10);
      watch();
    }
    for (let i = 0; i < 5; i++) {
      for (const x of sockets.all) if (x.readyState === 2) x.closed();
      await vi.advanceTimersByTimeAsync(10);
      for (const x of sockets.notClosed) if (x.readyState === 0) x.open();
      watch();
    }
    expect(most).toBe(1);
    expect(sockets.notClosed).toHaveLength(1);
    expect(sockets.last.query.pane).toBe("p4");
    expect(a.status).toBe("live");
    expect(term.clears).toBeGreaterThanOrEqual(1);
  });

  it("a socket that never confirms its close is given up after 5 s", async () => {
    const { a, s } = attach(herdrPane);
    s.open();
    a.selectPane("p2");
    await vi.advanceTimersByTimeAsync(4_900);
    expect(sockets.all).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(sockets.all).toHaveLength(2);
    expect(sockets.last.query.pane).toBe("p2");
  });

  it.each([
    { mode: 1 as const, deltas: [1, 1, 0.5, 0.5], sent: [1, 1, 1] },
    { mode: 2 as const, deltas: [1], sent: [3] },
    { mode: 0 as const, deltas: [10, 10, 10], sent: [1] },
    { mode: 1 as const, deltas: [0.7, -0.5, -0.6], sent: [-1] },
    { mode: 1 as const, deltas: [5000], sent: [1000] },
  ])("wheel in mode $mode: $deltas -> $sent", ({ mode, deltas, sent }) => {
    const { a, s } = attach(herdrPane);
    s.open();
    for (const d of deltas) a.wheel(d, mode, 16);
    expect(s.ofType("scroll").map((m) => (m.direction === "up" ? -1 : 1) * (m.lines as number))).toEqual(sent);
  });
});

describe("input and uploads", () => {
  it("keys typed during a 1 s upload arrive after the escaped path", async () => {
    const upload = (_host: string, f: { name: string }) =>
      new Promise<string>((r) => setTimeout(() => r(`/tmp/up loads/${f.name}`), 1_000));
    const { a, s } = attach(session, { upload });
    s.open();
    s.sent = [];
    const done = a.pasteFiles([{ name: "café 1.png" }, { name: "b;rm -rf ~" }]);
    a.input("ls");
    a.input("\r");
    await vi.advanceTimersByTimeAsync(500);
    expect(s.ofType("input")).toEqual([]);
    expect(a.notice?.running).toBe(2);
    await vi.advanceTimersByTimeAsync(600);
    await done;
    expect(s.ofType("input").map((m) => m.data)).toEqual([
      "/tmp/up\\ loads/café\\ 1.png /tmp/up\\ loads/b\\;rm\\ -rf\\ \\~ ",
      "ls",
      "\r",
    ]);
    expect(a.notice).toBeNull();
    a.input("x");
    expect(s.ofType("input").at(-1)?.data).toBe("x");
  });

  it("a pane change during the upload pastes nothing; failures are listed and linger 8 s", async () => {
    const upload = (_h: string, f: { name: string }) =>
      f.name === "bad" ? Promise.reject(new Error("too large")) : new Promise<string>((r) => setTimeout(() => r("/x"), 100));
    const { a, s } = attach(herdrPane, { upload });
    s.open();
    const done = a.pasteFiles([{ name: "ok" }, { name: "bad" }]);
    a.selectPane("p9");
    await vi.advanceTimersByTimeAsync(200);
    await done;
    expect(sockets.all.flatMap((x) => x.ofType("input"))).toEqual([]);
    expect(a.notice).toEqual({ running: 0, failures: ["bad: too large"], paneChanged: true });
    await vi.advanceTimersByTimeAsync(8_000);
    expect(a.notice).toBeNull();
  });

  it.each([
    { mode: "plain", bracketed: false, pasted: "echo a\recho b" },
    { mode: "bracketed", bracketed: true, pasted: "\x1b[200~echo a\recho b\x1b[201~" },
  ])("a menu paste still being read keeps its place before the keys typed after it ($mode)", async ({ bracketed, pasted }) => {
    const { a, s } = attach(session);
    s.open();
    s.sent = [];
    let read!: (text: string) => void;
    a.pasteWhenRead(new Promise<string>((r) => (read = r)), bracketed);
    a.input("\r");
    await vi.advanceTimersByTimeAsync(10);
    expect(s.ofType("input")).toEqual([]);
    read("echo a\necho b");
    await vi.advanceTimersByTimeAsync(10);
    expect(s.ofType("input").map((m) => m.data)).toEqual([pasted, "\r"]);
  });

  it("keys typed while the stream opens are sent once it is open, in order", () => {
    const { a, s } = attach(session);
    a.input("p");
    a.input("rintf");
    expect(s.ofType("input")).toEqual([]);
    s.open();
    a.input(" x");
    expect(s.ofType("input")).toEqual([{ type: "input", data: "printf" }, { type: "input", data: " x" }]);
    expect(a.unsent).toBe(0);
  });

  it.each([
    { what: "typed after the link dropped", before: [], after: ["ls", "\r"], unsent: 3 },
    { what: "held while opening, then refused", before: ["abc"], after: [], unsent: 3 },
  ])("keys $what are counted as not sent, never sent later", ({ before, after, unsent }) => {
    const { a, s } = attach(session);
    for (const k of before) a.input(k);
    s.closed("gone");
    for (const k of after) a.input(k);
    expect(a.unsent).toBe(unsent);
    expect(a.closeReason).toBe("gone");
    expect(s.ofType("input")).toEqual([]);
  });
});

describe("answers to terminal queries", () => {
  it.each([
    { data: "\x1b[>0;276;0c", target: session, sent: false },
    { data: "\x1b[?1;2c", target: session, sent: false },
    { data: "\x1bP>|xterm.js(6.0.0)\x1b\\", target: session, sent: false },
    { data: "\x1b]11;rgb:1313/1616/1c1c\x1b\\", target: session, sent: false },
    { data: "\x1b]10;rgb:e6e6/e8e8/eeee\x07", target: session, sent: false },
    // a program in a streamed pane or in herdr asked, and gets its answer
    { data: "\x1b[>0;276;0c", target: tmuxPane, sent: true },
    { data: "\x1b[>0;276;0c", target: { ...session, mux: "herdr" as const }, sent: true },
    // keys are never taken for answers
    { data: "p", target: session, sent: true },
    { data: "\x1b[A", target: session, sent: true },
    { data: "\x1b[>0;276;0cp", target: session, sent: true },
  ])("$data to $target.mux pane=$target.streamPane: sent $sent", ({ data, target, sent }) => {
    const { a, s } = attach(target);
    s.open();
    a.fromTerminal(data);
    expect(s.ofType("input")).toEqual(sent ? [{ type: "input", data }] : []);
  });
});

describe("scroll to bottom", () => {
  it.each([
    { target: herdrPane, pos: 5_000, sent: { type: "scroll", direction: "down", lines: 1000 } },
    { target: herdrPane, pos: 0, sent: { type: "scroll", direction: "down", lines: 1 } },
    { target: { ...session, mux: "herdr" as const }, pos: 50, sent: { type: "input", data: "\x1b[6~".repeat(2) } },
    { target: { ...session, mux: "herdr" as const }, pos: 0, sent: { type: "input", data: "\x1b[6~" } },
    { target: session, pos: 50, sent: { type: "input", data: "q" } },
  ])("$target.mux pane=$target.streamPane position $pos", ({ target, pos, sent }) => {
    const { a, s } = attach(target);
    s.open();
    expect(a.showsScrollToBottom(true, 0)).toBe(true);
    a.scrollToBottom(pos, 0);
    expect(s.sent.at(-1)).toEqual(sent);
    expect(a.showsScrollToBottom(true, 1_499)).toBe(false);
    expect(a.showsScrollToBottom(true, 1_500)).toBe(true);
  });

  it("never in tmux control mode", () => {
    const { a, s } = attach(tmuxPane);
    s.open();
    expect(a.showsScrollToBottom(true, 0)).toBe(false);
  });
});

describe("the attachment table", () => {
  const make = (tabs = new Set(["h|", "|"])) => {
    const terms: FakeTerm[] = [];
    const table = new Attachments({
      socket: sockets.make,
      location: loc,
      createTerm: async () => {
        const t = new FakeTerm();
        terms.push(t);
        return t;
      },
      tabExists: (id) => tabs.has(id),
    });
    return { table, terms, tabs };
  };
  const target = (session: string): AttachTarget => ({ tabId: "h|", host: "h", mux: "tmux", muxSession: session, hideHerdrSidebar: false });

  it("two views asking for one key share one creation; a parked one comes back with its socket", async () => {
    const { table } = make();
    const [a, b] = await Promise.all([table.acquire(target("s1")), table.acquire(target("s1"))]);
    expect(a).toBe(b);
    sockets.last.open();
    table.release(a);
    expect(table.parkedKeys()).toEqual([]);
    table.release(b);
    expect(table.parkedKeys()).toEqual([a.key]);
    expect(await table.acquire(target("s1"))).toBe(a);
    expect(sockets.all).toHaveLength(1);
  });

  it("a third parked terminal of a host disposes the first one parked", async () => {
    const { table, terms } = make();
    const all = [];
    for (const s of ["s1", "s2", "s3"]) {
      const a = await table.acquire(target(s));
      sockets.last.open();
      all.push(a);
    }
    all.forEach((a) => table.park(a));
    expect(terms.map((t) => t.disposed)).toEqual([true, false, false]);
    expect(sockets.all[0]!.readyState).toBe(2);
    const local = await table.acquire(session);
    sockets.last.open();
    table.park(local);
    expect(table.parkedKeys()).toHaveLength(3);
  });

  it("reconnect and closed sockets make a new attachment after the old socket has closed", async () => {
    const { table } = make();
    const a = await table.acquire(target("s1"));
    sockets.last.open();
    table.park(a);
    const next = table.acquire(target("s1"), { reconnect: true });
    await vi.advanceTimersByTimeAsync(100);
    expect(sockets.all).toHaveLength(1);
    sockets.all[0]!.closed();
    const b = await next;
    expect(b).not.toBe(a);
    expect(a.disposed).toBe(true);
    expect(sockets.all).toHaveLength(2);
    sockets.last.closed("bye");
    table.park(b);
    expect(b.disposed).toBe(true);
  });

  it("a tab closed while the terminal starts fails the creation", async () => {
    const { table, tabs, terms } = make();
    tabs.delete("h|");
    await expect(table.acquire(target("s1"))).rejects.toBeInstanceOf(TabClosedError);
    expect(terms[0]!.disposed).toBe(true);
    expect(sockets.all).toHaveLength(0);
  });

  it("closing a tab disposes its terminals", async () => {
    const { table } = make();
    const a = await table.acquire(target("s1"));
    const b = await table.acquire(session);
    table.disposeTab("h|");
    expect([a.disposed, b.disposed]).toEqual([true, false]);
  });
});
