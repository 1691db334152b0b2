import { describe, expect, it } from "vitest";
import { MAX_IMAGES, type PastedImage } from "./composerExtras";
import { composerReducer, initialComposer, MAX_PASTED_BLOCKS, openSlashQuery, sentPart, type ComposerAction, type ComposerState } from "./composerState";

const image = (id: string): PastedImage => ({ id, name: `${id}.png`, mimeType: "image/png", data: "AA==", size: 1 });
const run = (s: ComposerState, ...actions: ComposerAction[]) => actions.reduce(composerReducer, s);
const abc = ["/a", "/b", "/c"].map((label) => ({ label, detail: "" }));
const quote = { id: "q1", quote: "x", comment: "", transcript: true as const };
const quote2 = { ...quote, id: "q2" };
const sendingState: ComposerState = { ...initialComposer("hello", [quote]), pasted: ["p"], images: [image("i")], sending: true };

describe("composer state", () => {
  it.each<[string, ComposerState, ComposerAction[], Partial<ComposerState>]>([
    ["typing keeps text and caret", initialComposer("", []), [{ type: "edit", text: "hi", caret: 2 }], { text: "hi", caret: 2 }],
    [
      "a picked command closes its suggestions until the query changes",
      initialComposer("/co", []),
      [{ type: "suggestions", items: [{ label: "/compact", detail: "" }], fresh: true }, { type: "pick", text: "/compact " }],
      { text: "/compact ", caret: 9, suggestions: [] },
    ],
    [
      "arrows wrap around the suggestions",
      initialComposer("/", []),
      [{ type: "suggestions", items: abc, fresh: true }, { type: "slashMove", by: -1 }],
      { slashActive: 2 },
    ],
    [
      "fewer suggestions keep the highlight inside the list",
      initialComposer("/", []),
      [{ type: "suggestions", items: abc, fresh: true }, { type: "slashHover", index: 2 }, { type: "suggestions", items: abc.slice(0, 1) }],
      { slashActive: 0 },
    ],
    [
      `the ${MAX_PASTED_BLOCKS + 1}th pasted block is refused with a message`,
      { ...initialComposer("", []), pasted: Array.from({ length: MAX_PASTED_BLOCKS }, (_, i) => `b${i}`) },
      [{ type: "paste", block: "more" }],
      { problem: { key: "chat.tooManyBlocks", values: { max: MAX_PASTED_BLOCKS } } },
    ],
    [
      "images past the limit are refused, counted from what is already waiting",
      { ...initialComposer("", []), images: Array.from({ length: MAX_IMAGES - 1 }, (_, i) => image(`i${i}`)) },
      [{ type: "addImage", image: image("last") }, { type: "addImage", image: image("over") }],
      { problem: { key: "chat.tooManyImages", values: { max: MAX_IMAGES } } },
    ],
    [
      "a finished upload leaves the list and puts its path in the text",
      initialComposer("see", []),
      [{ type: "uploadStarted", id: "u1", name: "a.txt" }, { type: "uploadStarted", id: "u2", name: "b.txt" }, { type: "uploaded", id: "u1", path: "/tmp/a.txt" }],
      { attachments: [{ id: "u2", name: "b.txt", state: "uploading" }] },
    ],
    [
      "a failed upload stays with its reason",
      initialComposer("", []),
      [{ type: "uploadStarted", id: "u1", name: "a.txt" }, { type: "uploadFailed", id: "u1", error: "disk full" }],
      { attachments: [{ id: "u1", name: "a.txt", state: "failed", error: "disk full" }] },
    ],
    [
      "a sent message empties text, blocks, images and quotes",
      sendingState,
      [{ type: "sent", clear: true, sent: sentPart(sendingState) }],
      { text: "", pasted: [], images: [], quotes: [], sending: false },
    ],
    [
      "text typed after the sent text while sending is kept, without the joining white space",
      sendingState,
      [{ type: "edit", text: "hello\n and more", caret: 16 }, { type: "sent", clear: true, sent: sentPart(sendingState) }],
      { text: "and more", caret: 8 },
    ],
    [
      "text edited inside what was sent is kept whole: nothing the user typed is lost",
      sendingState,
      [{ type: "edit", text: "help", caret: 4 }, { type: "sent", clear: true, sent: sentPart(sendingState) }],
      { text: "help", caret: 4 },
    ],
    [
      "typing into an empty composer while images go out is kept",
      { ...initialComposer("", []), images: [image("i")], sending: true },
      [{ type: "edit", text: "next", caret: 4 }, { type: "sent", clear: true, sent: { text: "", pasted: [], imageIds: ["i"], quoteIds: [] } }],
      { text: "next", images: [] },
    ],
    [
      "blocks, images and quotes added while sending stay; the sent ones go, even a repeated block once",
      sendingState,
      [
        { type: "paste", block: "p" },
        { type: "paste", block: "q" },
        { type: "addImage", image: image("j") },
        { type: "quotes", quotes: [quote, quote2] },
        { type: "sent", clear: true, sent: sentPart(sendingState) },
      ],
      { pasted: ["p", "q"], images: [image("j")], quotes: [quote2] },
    ],
    [
      "a sent command keeps what was typed",
      { ...initialComposer("draft", [quote]), pasted: ["p"] },
      [{ type: "sending" }, { type: "sent", clear: false }],
      { text: "draft", pasted: ["p"], quotes: [quote], sending: false },
    ],
    [
      "a failed send keeps everything and says why",
      { ...initialComposer("hello", []), pasted: ["p"] },
      [{ type: "sending" }, { type: "problem", problem: { text: "agent gone" } }],
      { text: "hello", pasted: ["p"], sending: false, problem: { text: "agent gone" } },
    ],
    [
      "sending again clears the last problem",
      { ...initialComposer("hello", []), problem: { text: "old" } },
      [{ type: "sending" }],
      { sending: true, problem: null },
    ],
  ])("%s", (_, start, actions, want) => {
    expect(run(start, ...actions)).toMatchObject(want);
  });

  it("a closed command query opens again once the typed command changes", () => {
    let s = run(initialComposer("", []), { type: "edit", text: "/mo", caret: 3 });
    expect(openSlashQuery(s)).not.toBeNull();
    s = run(s, { type: "slashClose" });
    expect(openSlashQuery(s)).toBeNull();
    s = run(s, { type: "caret", caret: 3 });
    expect(openSlashQuery(s)).toBeNull();
    s = run(s, { type: "edit", text: "/mod", caret: 4 });
    expect(openSlashQuery(s)).not.toBeNull();
  });
});
