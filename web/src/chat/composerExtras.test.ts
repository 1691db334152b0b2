import { describe, expect, it } from "vitest";
import { afterSend, applySuggestion, mergeSuggestions, modelChoices, searchSent, slashQuery, toSuggestions, withAttachment } from "./composerExtras";

describe("slash commands", () => {
  it.each<[string, number, string | null]>([
    ["/com", 4, "/com"],
    ["/", 1, "/"],
    ["/model opus", 3, "/model"],
    ["/model opus", 8, null], // typing the argument
    ["fix /this", 6, null],
    [" /x", 3, null],
  ])("%j at %d", (text, caret, want) => {
    expect(slashQuery(text, caret)).toBe(want);
  });

  it("takes daemon items and the agent's commands in any shape, dropping the unusable", () => {
    expect(toSuggestions(["compact", { name: "/clear", description: "Start over\nfresh" }, { label: "  " }, 42, null, { insert: "/review", detail: "x" }])).toEqual([
      { label: "/compact", detail: "" },
      { label: "/clear", detail: "Start over fresh" },
      { label: "/review", detail: "x" },
    ]);
  });

  it("the daemon's come first, the agent's only when they match, without repeats, at most 20", () => {
    const daemon = toSuggestions(["/compact", "/context"]);
    const agent = toSuggestions(["/Compact", "/cost", "/model", ...Array.from({ length: 30 }, (_, i) => `/c${i}`)]);
    const merged = mergeSuggestions(daemon, agent, "/co");
    expect(merged.map((s) => s.label)).toEqual(["/compact", "/context", "/cost"]);
    expect(mergeSuggestions([], agent, "/c")).toHaveLength(20);
  });

  it("picking replaces the typed word and keeps what follows", () => {
    expect(applySuggestion("/mo", { label: "/model", detail: "" })).toBe("/model ");
    expect(applySuggestion("/mo  opus", { label: "/model", detail: "" })).toBe("/model opus");
  });
});

describe("the model picker", () => {
  it("offers each model with the command that switches to it", () => {
    const options = { models: ["haiku", { id: "opus", label: "Opus 4", command: "/model claude-opus-4" }, { id: "bad\nid" }, { label: "no id" }, { value: "sonnet", current: true }] };
    expect(modelChoices(options, "haiku")).toEqual([
      { id: "haiku", label: "haiku", command: "/model haiku", current: true },
      { id: "opus", label: "Opus 4", command: "/model claude-opus-4", current: false },
      { id: "sonnet", label: "sonnet", command: "/model sonnet", current: true },
    ]);
    expect(modelChoices({ models: "all" })).toEqual([]);
    expect(modelChoices(null)).toEqual([]);
  });
  it("a command that would send two lines is not used", () => {
    expect(modelChoices({ models: [{ id: "x", command: "/model x\nrm -rf /" }] })[0]!.command).toBe("/model x");
  });
});

describe("searching sent messages", () => {
  const sent = ["fix the relay", "Run the tests", "fix the Tests again", "fix the relay"];
  it.each<[string, string[]]>([
    ["tests", ["fix the Tests again", "Run the tests"]],
    ["fix relay", ["fix the relay"]],
    ["", ["fix the relay", "fix the Tests again", "Run the tests"]],
    ["nothing", []],
  ])("%j", (q, want) => {
    expect(searchSent(sent, q)).toEqual(want);
  });
});

describe("attachments in the text", () => {
  it.each([
    ["", "/tmp/a.pdf", "@/tmp/a.pdf "],
    ["see", "/tmp/a.pdf", "see @/tmp/a.pdf "],
    ["see\n", "/tmp/my file (1).pdf", "see\n@/tmp/my\\ file\\ \\(1\\).pdf "],
  ])("%j + %j", (text, path, want) => {
    expect(withAttachment(text, path)).toBe(want);
  });
});

describe("what a sent message does to the view", () => {
  it.each<[string, string, number, { clear: boolean; toTerminal: boolean }]>([
    ["codex", "/new", 0, { clear: true, toTerminal: true }],
    ["codex", " /clear ", 0, { clear: true, toTerminal: false }],
    ["codex", "/clear", 1, { clear: false, toTerminal: false }],
    ["codex", "/clear the cache", 0, { clear: false, toTerminal: false }],
    ["claude", "/clear", 0, { clear: false, toTerminal: false }],
  ])("%s %j with %d pasted blocks", (source, text, pasted, want) => {
    expect(afterSend(source, text, pasted)).toEqual(want);
  });
});
