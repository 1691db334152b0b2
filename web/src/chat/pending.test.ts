import { describe, expect, it } from "vitest";
import { pendingOf, workingLine } from "./pending";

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
