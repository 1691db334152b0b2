import { describe, expect, it } from "vitest";
import {
  applyFrameMessage, clampOffset, configureMessage, DRAFT_ID, frameLoading, INITIAL_STATE, parseFrameMessage, pingMessage, revealMessage,
  type FrameMessage, type PreviewState,
} from "./previewComments";

const frame = { name: "preview frame window" };
const other = { name: "some other window" };
const pick = {
  zorviPreviewComment: 1, type: "pick", pageUrl: "http://127.0.0.1:5173/app?x=1", selector: "#save", x: 40, y: 12,
  offsetX: 0.25, offsetY: 0.75, element: "button “Save”", source: "src/App.tsx:12:3", component: "App",
};

describe("which messages count", () => {
  it.each<[string, unknown, unknown, FrameMessage["type"] | null]>([
    ["ready from the frame", frame, { zorviPreviewComment: 1, type: "ready", pageUrl: "http://a/" }, "ready"],
    ["pick from the frame", frame, pick, "pick"],
    ["pins from the frame", frame, { zorviPreviewComment: 1, type: "pins", pins: [] }, "pins"],
    ["another window", other, { zorviPreviewComment: 1, type: "ready", pageUrl: "http://a/" }, null],
    ["no sender", null, { zorviPreviewComment: 1, type: "ready", pageUrl: "http://a/" }, null],
    ["no marker", frame, { type: "ready", pageUrl: "http://a/" }, null],
    ["marker as text", frame, { zorviPreviewComment: "1", type: "ready", pageUrl: "http://a/" }, null],
    ["marker 2", frame, { zorviPreviewComment: 2, type: "ready", pageUrl: "http://a/" }, null],
    ["marker true", frame, { zorviPreviewComment: true, type: "ready", pageUrl: "http://a/" }, null],
    ["a text message", frame, "zorviPreviewComment", null],
    ["a list", frame, [1], null],
    ["unknown type", frame, { zorviPreviewComment: 1, type: "configure", picking: true }, null],
    ["ready without address", frame, { zorviPreviewComment: 1, type: "ready" }, null],
    ["pins not a list", frame, { zorviPreviewComment: 1, type: "pins", pins: {} }, null],
    ["pick without selector", frame, { ...pick, selector: undefined }, null],
    ["pick with a number selector", frame, { ...pick, selector: 7 }, null],
    ["pick with a too long selector", frame, { ...pick, selector: "a".repeat(2001) }, null],
    ["pick at the longest selector", frame, { ...pick, selector: "a".repeat(2000) }, "pick"],
    ["pick without a point", frame, { ...pick, x: "40" }, null],
    ["pick at an infinite point", frame, { ...pick, y: Infinity }, null],
  ])("%s", (_name, source, data, want) => {
    expect(parseFrameMessage({ source, data }, frame)?.type ?? null).toBe(want);
  });

  it("without a frame nothing counts", () => {
    expect(parseFrameMessage({ source: null, data: { zorviPreviewComment: 1, type: "ready", pageUrl: "" } }, null)).toBeNull();
  });
});

describe("pick values", () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["kept as sent", {}, { offsetX: 0.25, offsetY: 0.75, element: "button “Save”", source: "src/App.tsx:12:3", component: "App" }],
    ["offsets clamped", { offsetX: -3, offsetY: 7 }, { offsetX: 0, offsetY: 1 }],
    ["missing offsets in the middle", { offsetX: undefined, offsetY: null }, { offsetX: 0.5, offsetY: 0.5 }],
    ["offsets not numbers", { offsetX: "0.1", offsetY: NaN }, { offsetX: 0.5, offsetY: 0.5 }],
    ["element cut to 200", { element: "x".repeat(500) }, { element: "x".repeat(200) }],
    ["element not text", { element: { html: "<b>" } }, { element: "" }],
    ["source and component not text", { source: 3, component: ["A"] }, { source: null, component: null }],
    ["markup stays text", { element: "<img src=x onerror=alert(1)>" }, { element: "<img src=x onerror=alert(1)>" }],
  ])("%s", (_name, change, want) => {
    expect(parseFrameMessage({ source: frame, data: { ...pick, ...change } }, frame)).toMatchObject(want);
  });
});

describe("pins", () => {
  it("keeps the visible points and hides entries without a point; drops entries without an id", () => {
    const m = parseFrameMessage(
      {
        source: frame,
        data: {
          zorviPreviewComment: 1,
          type: "pins",
          pins: [
            { id: "a", visible: true, x: 10, y: 20 },
            { id: "b", visible: false },
            { id: "c", visible: true, x: "10", y: 20 },
            { id: 4, visible: true, x: 1, y: 1 },
            null,
          ],
        },
      },
      frame,
    );
    expect(m).toEqual({ type: "pins", pins: [{ id: "a", visible: true, x: 10, y: 20 }, { id: "b", visible: false }, { id: "c", visible: false }] });
  });
});

describe("what a message does", () => {
  const ready: PreviewState = { ...INITIAL_STATE, ready: true, pageUrl: "http://a/" };
  const picked = parseFrameMessage({ source: frame, data: pick }, frame)!;

  it.each<[string, PreviewState, boolean]>([
    ["picking, nothing written", { ...ready, picking: true }, true],
    ["not picking", ready, false],
    ["a comment already being written", { ...ready, picking: true, draft: { ...pick, selector: "#other" } }, false],
  ])("a pick %s opens a comment: %s", (_name, s, opens) => {
    const next = applyFrameMessage(s, picked);
    if (opens) expect(next.draft).toMatchObject({ selector: "#save", pageUrl: pick.pageUrl, offsetX: 0.25, source: "src/App.tsx:12:3" });
    else expect(next).toBe(s);
  });

  it("ready marks the frame and its address; pins replace the earlier ones; a new load forgets both", () => {
    let s = applyFrameMessage(INITIAL_STATE, { type: "ready", pageUrl: "http://a/b" });
    expect(s).toMatchObject({ ready: true, pageUrl: "http://a/b" });
    s = applyFrameMessage(s, { type: "pins", pins: [{ id: "1", visible: true, x: 1, y: 2 }] });
    s = applyFrameMessage(s, { type: "pins", pins: [{ id: "2", visible: false }] });
    expect(s.pins).toEqual({ "2": { id: "2", visible: false } });
    expect(frameLoading(s)).toMatchObject({ ready: false, pins: {}, pageUrl: "http://a/b" });
  });
});

describe("messages to the frame", () => {
  it("configure carries picking and clamped anchors, the comment being written first", () => {
    const m = configureMessage(
      true,
      [
        { id: "c1", selector: "#a", offsetX: 2, offsetY: -1 },
        { id: "c2", selector: "#b", offsetX: NaN, offsetY: 0.3 },
      ],
      { ...pick, offsetX: 0.1, offsetY: 0.9 },
    );
    expect(m).toEqual({
      zorviPreviewComment: 1,
      type: "configure",
      picking: true,
      anchors: [
        { id: DRAFT_ID, selector: "#save", offsetX: 0.1, offsetY: 0.9 },
        { id: "c1", selector: "#a", offsetX: 1, offsetY: 0 },
        { id: "c2", selector: "#b", offsetX: 0.5, offsetY: 0.3 },
      ],
    });
    expect(configureMessage(false, [], null)).toEqual({ zorviPreviewComment: 1, type: "configure", picking: false, anchors: [] });
  });

  it("reveal and ping", () => {
    expect(revealMessage("main > p:nth-of-type(2)")).toEqual({ zorviPreviewComment: 1, type: "reveal", selector: "main > p:nth-of-type(2)" });
    expect(pingMessage()).toEqual({ zorviPreviewComment: 1, type: "ping" });
  });

  it.each([[0, 0], [1, 1], [0.4, 0.4], [-0.01, 0], [1.5, 1], [Infinity, 0.5], [-Infinity, 0.5], [NaN, 0.5], ["1", 0.5], [undefined, 0.5]])(
    "offset %s reads as %s",
    (v, want) => expect(clampOffset(v)).toBe(want),
  );
});
