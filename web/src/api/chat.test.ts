import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ChatError, sendChat, type ChatMessage } from "./chat";

let sent: { url: string; body: Record<string, unknown> }[];
let answers: [number, unknown][];

beforeEach(() => {
  sent = [];
  answers = [];
  vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
    sent.push({ url, body: JSON.parse(String(init?.body ?? "{}")) });
    const [status, body] = answers.shift() ?? [200, { ok: true }];
    return new Response(JSON.stringify(body), { status });
  });
});
afterEach(() => vi.unstubAllGlobals());

const msg = (over: Partial<ChatMessage> = {}): ChatMessage => ({
  host: "",
  mux: "tmux",
  source: "claude",
  sessionId: "s1",
  text: "ship it",
  pasted: ["log line 1\nlog line 2"],
  images: [],
  node: { paneId: "%3", tabId: null, paneCount: 1 },
  ...over,
});

describe("sending chat", () => {
  it("sends typed text with pasted blocks", async () => {
    await sendChat(msg());
    expect(sent).toEqual([
      { url: "/gateway/v1/prompt", body: { source: "claude", sessionId: "s1", text: "ship it", pastedText: ["log line 1\nlog line 2"], textMode: "typed" } },
    ]);
  });

  it("an 'invalid JSON body' answer is retried once with the blocks folded into the text", async () => {
    answers.push([400, { error: "invalid JSON body" }]);
    await sendChat(msg());
    expect(sent[1]).toEqual({ url: "/gateway/v1/prompt", body: { source: "claude", sessionId: "s1", text: "log line 1\nlog line 2\n\nship it" } });
    expect(sent).toHaveLength(2);
  });

  it("no recorded terminal state: the pane-addressed form", async () => {
    answers.push([404, { error: "no recorded terminal state for that agent session" }]);
    await sendChat(msg({ host: "devbox" }));
    expect(sent[1]!.url).toBe("/gateway/hosts/devbox/v1/prompt?mux=tmux");
    expect(sent[1]!.body).toMatchObject({ source: "claude", pane: "%3", text: "ship it" });
    expect(sent[1]!.body).not.toHaveProperty("sessionId");
  });

  it("a single-pane agent tab is addressed as a tab", async () => {
    answers.push([404, { error: "no recorded terminal state for that agent session" }]);
    await sendChat(msg({ node: { paneId: null, tabId: "t1", paneCount: 1 } }));
    expect(sent[1]!.body).toMatchObject({ tab: "t1" });
  });

  it.each([
    ["another 404", [[404, { error: "not found" }]]],
    ["no terminal state and no addressable pane", [[404, { error: "no recorded terminal state for that agent session" }]], { paneId: null, tabId: "t", paneCount: 2 }],
    ["the pane-addressed form refused", [[404, { error: "no recorded terminal state for that agent session" }], [400, { error: "bad" }]]],
  ] as const)("%s means the daemon is too old", async (_, replies, node?) => {
    answers.push(...(replies as unknown as [number, unknown][]));
    const err = await sendChat(msg(node ? { node: { ...node } } : {})).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ChatError);
    expect((err as ChatError).reason).toBe("tooOld");
  });

  it("images go first and the send stops at the first failure", async () => {
    answers.push([200, { ok: true }], [422, { error: "pane takes no image" }]);
    const img = { data: "AAAA", mimeType: "image/png" };
    await expect(sendChat(msg({ images: [img, img, img] }))).rejects.toMatchObject({ reason: "failed" });
    expect(sent.map((s) => s.url)).toEqual(["/gateway/v1/paste", "/gateway/v1/paste"]);
  });

  it("an empty message presses Enter", async () => {
    await expect(sendChat(msg({ text: "  ", pasted: [] }))).resolves.toBe("keys");
    expect(sent).toEqual([{ url: "/gateway/v1/keys", body: { source: "claude", sessionId: "s1", keys: ["Enter"] } }]);
  });

  it("without a session id the pane-addressed forms are used; images alone are refused", async () => {
    await expect(sendChat(msg({ sessionId: "", text: "", pasted: [], images: [{ data: "A", mimeType: "image/png" }] }))).rejects.toMatchObject({
      reason: "imagesNeedText",
    });
    expect(sent).toEqual([]);
    await sendChat(msg({ sessionId: "", pasted: [] }));
    expect(sent[0]).toMatchObject({ url: "/gateway/v1/prompt?mux=tmux", body: { pane: "%3", text: "ship it" } });
  });

  it("a network failure reads as could not reach the gateway", async () => {
    vi.stubGlobal("fetch", async () => {
      throw new TypeError("offline");
    });
    const err = await sendChat(msg()).catch((e: unknown) => e);
    expect(err).toMatchObject({ kind: "unreachable" });
  });
});
