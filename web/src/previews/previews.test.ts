import { describe, expect, it } from "vitest";
import type { PreviewRequest } from "./previewRequests";
import { closePreview, dropPreview, KEEP_LOADED, pageComments, planPreview, reopenPreview, showPreview, type Preview, type PreviewsState } from "./previews";

const ORIGIN = "http://127.0.0.1:4321";

describe("what a preview request becomes", () => {
  it.each<[string, PreviewRequest, string | null, number[]]>([
    ["a local dev server opens at once", { kind: "web", host: "", target: "http://localhost:5173/app?x=1" }, "http://localhost:5173/app?x=1", []],
    ["a remote loopback server is forwarded and shown on localhost", { kind: "web", host: "dev@box", target: "http://127.0.0.1:3000/a#b" }, "http://localhost:3000/a#b", [3000]],
    ["a remote server without a port forwards the scheme's port", { kind: "web", host: "dev@box", target: "https://localhost/" }, "http://localhost:443/", [443]],
    ["a remote host's public address needs no forward", { kind: "web", host: "dev@box", target: "https://example.com/" }, "https://example.com/", []],
    ["a path is a page of the page's own origin", { kind: "web", host: "", target: "/test/preview/page" }, `${ORIGIN}/test/preview/page`, []],
    ["javascript: would run in the page's own origin", { kind: "web", host: "", target: "javascript:alert(1)" }, null, []],
    ["data: is refused too", { kind: "web", host: "", target: "data:text/html,<b>x</b>" }, null, []],
    ["a simulator with ports forwards them all, shown on the first", { kind: "simulator", host: "mac", target: "SIM-1", ports: [8100, 8101, 8100, 0, 70_000] }, "http://localhost:8100/", [8100, 8101]],
    ["a local simulator with a port is not forwarded", { kind: "simulator", host: "", target: "SIM-1", ports: [8100] }, "http://localhost:8100/", []],
    ["a streamed simulator is shown by the host's daemon", { kind: "simulator", host: "a b@mac", target: "S/1" }, `${ORIGIN}/gateway/hosts/a%20b%40mac/zeri/?sim=S%2F1`, []],
    ["a file has no frame", { kind: "file", host: "", target: "/src/app.ts" }, "", []],
    ["an empty file path is nothing to show", { kind: "file", host: "", target: "" }, null, []],
  ])("%s", (_name, req, url, forward) => {
    const plan = planPreview(req, ORIGIN);
    if (url === null) {
      expect(plan).toBeNull();
      return;
    }
    expect(plan?.preview.url).toBe(url);
    expect(plan?.forward).toEqual(forward);
  });

  it("a streamed simulator is framed on the origin kept for daemon pages, never the app's", () => {
    const plan = planPreview({ kind: "simulator", host: "mac", target: "S1" }, ORIGIN, "http://127.0.0.1:5555")!;
    expect(plan.preview.url).toBe("http://127.0.0.1:5555/gateway/hosts/mac/zeri/?sim=S1");
    expect(plan.preview.daemonPage).toBe(true);
    // a dev server is no daemon page: it keeps its own address
    expect(planPreview({ kind: "web", host: "", target: "http://localhost:3000/" }, ORIGIN, "http://127.0.0.1:5555")!.preview.daemonPage).toBeUndefined();
  });

  it("the same request twice is the same preview", () => {
    const a = planPreview({ kind: "web", host: "h", target: "http://localhost:1/" }, ORIGIN)!;
    const b = planPreview({ kind: "web", host: "h", target: "http://localhost:1/", title: "other" }, ORIGIN)!;
    expect(a.preview.id).toBe(b.preview.id);
    expect(b.preview.title).toBe("other");
  });
});

describe("previews kept loaded", () => {
  const web = (n: number): Preview => ({ id: `w${n}`, kind: "web", host: "", target: `t${n}`, title: "", url: `http://localhost:${n}/` });
  const file: Preview = { id: "f", kind: "file", host: "", target: "/a", title: "a", url: "" };
  const empty: PreviewsState = { loaded: [], current: null, split: false };
  const ids = (s: PreviewsState) => s.loaded.map((p) => p.id);

  it(`keeps the last ${KEEP_LOADED} frames, the most recent first`, () => {
    let s = empty;
    for (const n of [1, 2, 3, 4]) s = showPreview(s, web(n));
    expect(ids(s)).toEqual(["w4", "w3", "w2"]);
    s = showPreview(s, web(2));
    expect(ids(s)).toEqual(["w2", "w4", "w3"]);
    expect(s.current?.id).toBe("w2");
  });

  it("a file preview covers the frames without unloading them", () => {
    let s = showPreview(showPreview(empty, web(1)), file);
    expect(s.current).toBe(file);
    expect(ids(s)).toEqual(["w1"]);
    s = closePreview(s);
    expect(s.current).toBeNull();
    expect(ids(s)).toEqual(["w1"]);
    expect(reopenPreview(s).current?.id).toBe("w1");
  });

  it("closing keeps frames loaded, dropping unloads one", () => {
    let s = showPreview(showPreview(empty, web(1)), web(2));
    s = closePreview(s);
    expect(ids(s)).toEqual(["w2", "w1"]);
    s = dropPreview(showPreview(s, web(1)), "w1");
    expect(ids(s)).toEqual(["w2"]);
    expect(s.current).toBeNull();
    expect(reopenPreview(empty)).toBe(empty);
  });
});

describe("the comments of a previewed page", () => {
  const preview = (id: string, pageUrl: string, extra: object = {}) => ({ id, quote: "q", comment: "", preview: { pageUrl, selector: `#${id}`, ...extra } });
  it("are numbered by their place among all waiting quotes, and only this page's count", () => {
    const quotes = [
      { id: "t", quote: "from the chat", comment: "", transcript: true as const },
      preview("a", "http://localhost:5173/", { offsetX: 0.2, offsetY: 0.9 }),
      preview("b", "http://localhost:5173/other"),
      preview("c", "http://localhost:5173/"),
    ];
    expect(pageComments(quotes, "http://localhost:5173/").map((c) => [c.n, c.anchor])).toEqual([
      [2, { id: "a", selector: "#a", offsetX: 0.2, offsetY: 0.9 }],
      [4, { id: "c", selector: "#c", offsetX: 0.5, offsetY: 0.5 }],
    ]);
    // a frame that has not said where it is has no comments yet
    expect(pageComments(quotes, "")).toEqual([]);
  });
});
