import { describe, expect, it } from "vitest";
import type { AgentStatusRecord } from "../tree/agentStatus";
import { agentDetail } from "./agentDetail";

const rec = (x: Partial<AgentStatusRecord>): AgentStatusRecord => ({ source: "claude", session: "s", status: "working", ...x });

describe("an agent row's model and context", () => {
  it.each<[string, AgentStatusRecord | undefined, boolean, ReturnType<typeof agentDetail>]>([
    ["nothing known", undefined, false, null],
    ["a status without either", rec({}), false, null],
    ["model and context left", rec({ modelName: "opus", contextRemaining: 42 }), false, { model: "opus", context: { pct: 42, used: false } }],
    ["shown as used", rec({ modelName: "opus", contextRemaining: 42 }), true, { model: "opus", context: { pct: 58, used: true } }],
    ["context only, rounded", rec({ contextRemaining: 41.6 }), false, { model: "", context: { pct: 42, used: false } }],
    ["out of range is clamped", rec({ contextRemaining: 140 }), true, { model: "", context: { pct: 0, used: true } }],
    ["not a number", rec({ modelName: " sonnet ", contextRemaining: Number.NaN }), false, { model: "sonnet", context: null }],
    ["wrong types", rec({ modelName: 7 as unknown as string, contextRemaining: "50" as unknown as number }), false, null],
  ])("%s", (_n, r, used, want) => expect(agentDetail(r, used)).toEqual(want));
});
