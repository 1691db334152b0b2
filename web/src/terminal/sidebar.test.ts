import { afterEach, describe, expect, it, vi } from "vitest";
import { requestSidebar, syncSidebar } from "./sidebar";

afterEach(() => vi.unstubAllGlobals());

describe("herdr sidebar requests", () => {
  it("run one at a time in page order; errors come from the body or the status", async () => {
    const log: string[] = [];
    let running = 0;
    const answers = [new Response(null, { status: 204 }), new Response('{"error":"daemon too old"}', { status: 422 }), new Response("", { status: 500 })];
    vi.stubGlobal("fetch", async (url: string) => {
      running++;
      expect(running).toBe(1);
      log.push(url);
      await new Promise((r) => setTimeout(r, 5));
      running--;
      return answers.shift()!;
    });
    const got = await Promise.all([
      requestSidebar({ hide: true, host: "" }),
      requestSidebar({ hide: false, host: "a@b", muxSession: "w" }),
      requestSidebar({ hide: true, host: "" }),
    ]);
    expect(got).toEqual(["", "daemon too old", "Herdr sidebar update failed (500)"]);
    expect(log[1]).toBe("/gateway/v1/pty?mux=herdr&hideSidebar=false&host=a%40b&muxSession=w");
  });

  it("a whole-session herdr terminal follows the wanted state; a failure is printed into it", async () => {
    vi.stubGlobal("fetch", async () => new Response('{"error":"boom"}', { status: 422 }));
    const notes: string[] = [];
    const a = { target: { mux: "herdr", host: "" }, sidebarHidden: false, disposed: false, note: (t: string) => notes.push(t) };
    await syncSidebar(a, true, () => undefined);
    expect([a.sidebarHidden, notes]).toEqual([false, ["boom"]]);
    vi.stubGlobal("fetch", async () => new Response(null, { status: 204 }));
    await syncSidebar(a, true, () => undefined);
    expect(a.sidebarHidden).toBe(true);
    const pane = { ...a, sidebarHidden: false, target: { mux: "herdr", host: "", streamPane: "p" } };
    vi.stubGlobal("fetch", async () => {
      throw new Error("must not be asked");
    });
    await syncSidebar(pane, true, () => undefined);
    expect(pane.sidebarHidden).toBe(false);
  });
});
