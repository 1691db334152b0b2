import { describe, expect, it } from "vitest";
import { pendingOf, questionReplies, workingLine, type PendingQuestion } from "./pending";

const base = { source: "claude", session: "s", status: "blocked" };

describe("pending cards from an agent status", () => {
  it.each([
    ["nothing", {}, []],
    [
      "a question with string and labelled options",
      { pendingPrompt: { toolUseId: "t1", questions: [{ id: "q1", question: "Which?", options: ["A", { label: "B" }, 3], multiSelect: true }, { question: "" }] } },
      [{ kind: "question", toolUseId: "t1", questions: [{ id: "q1", header: "", question: "Which?", multiSelect: true, options: ["A", "B"] }] }],
    ],
    [
      "a plan in the pending prompt",
      { pendingPrompt: { toolUseId: "t2", title: "Plan", plan: "1. do", options: ["Yes", "No"] } },
      [{ kind: "plan", toolUseId: "t2", title: "Plan", plan: "1. do", options: ["Yes", "No"] }],
    ],
    ["a plan without options is no card", { planMenu: { plan: "x", options: [] } }, []],
    [
      "a tool approval",
      { pendingApproval: { actionId: "a1", tool: "Bash", command: "rm -rf build" } },
      [{ kind: "approval", actionId: "a1", title: "Bash", detail: "rm -rf build" }],
    ],
    ["an approval without id", { pendingApproval: { command: "x" } }, []],
  ])("%s", (_, extra, want) => {
    expect(pendingOf({ ...base, ...extra })).toEqual(want);
  });

  it.each([
    ["working with lines", { status: "working", ephemeral: { lines: ["Reading files", "Running tests  ", ""] } }, "Running tests"],
    ["working without lines", { status: "working" }, ""],
    ["idle", { status: "idle", ephemeral: { lines: ["x"] } }, null],
  ])("working line: %s", (_, a, want) => {
    expect(workingLine({ source: "c", session: "s", ...a })).toBe(want);
  });
});

describe("question card answers", () => {
  const qs: PendingQuestion[] = [
    { id: "db", header: "Store", question: "Which database?", multiSelect: false, options: ["Postgres", "SQLite"] },
    { id: "ci", header: "", question: "Which checks?", multiSelect: true, options: ["lint", "unit", "e2e"] },
  ];
  it.each<[string, number[][], string[], boolean, ReturnType<typeof questionReplies>]>([
    [
      "picked options only",
      [[1], [0, 2]],
      ["", ""],
      true,
      { answers: [{ questionId: "db", optionIndexes: [1] }, { questionId: "ci", optionIndexes: [0, 2] }], prompt: "SQLite\nlint, e2e", complete: true },
    ],
    [
      "a typed text answers its question with no options, even over a pick",
      [[1], []],
      ["", "  only the unit tests, quickly  "],
      true,
      { answers: [{ questionId: "db", optionIndexes: [1] }, { questionId: "ci", optionIndexes: [], text: "only the unit tests, quickly" }], prompt: "SQLite\nonly the unit tests, quickly", complete: true },
    ],
    [
      "a blank text is no answer",
      [[0], []],
      ["", "   "],
      true,
      { answers: [{ questionId: "db", optionIndexes: [0] }, { questionId: "ci", optionIndexes: [] }], prompt: "Postgres\n", complete: false },
    ],
    [
      "agents that block on the question take options only: a text is ignored",
      [[0], [1]],
      ["MySQL", ""],
      false,
      { answers: [{ questionId: "db", optionIndexes: [0] }, { questionId: "ci", optionIndexes: [1] }], prompt: "Postgres\nunit", complete: true },
    ],
  ])("%s", (_, picked, texts, freeText, want) => {
    expect(questionReplies(qs, picked, texts, freeText)).toEqual(want);
  });
});
