import { describe, expect, it } from "vitest";
import { chatItems, formatDuration } from "./transcriptItems";
import type { Subagent } from "./transcripts";

const e = (line: number, type: string, content: unknown, extra: Record<string, unknown> = {}) => ({ line, type, message: { content }, ...extra });

describe("chat items from a transcript", () => {
  it("reduces every kind of entry", () => {
    const items = chatItems(
      [
        e(1, "user", "Fix the build", { timestamp: "2026-01-01T00:00:00Z" }),
        e(2, "assistant", [{ type: "thinking", thinking: "Look at CI" }, { type: "text", text: "On it." }, { type: "tool_use", id: "t1", name: "Bash", input: { command: "make" } }]),
        e(3, "user", [{ type: "tool_result", tool_use_id: "t1", content: [{ type: "text", text: "error: x" }], is_error: true }]),
        e(4, "assistant", [{ type: "tool_use", id: "t2", name: "Task", input: { description: "Search logs", subagent_type: "explore" } }]),
        e(5, "user", [{ type: "text", text: "see" }, { type: "image", source: {} }]),
        { line: 6, type: "system", subtype: "compact_boundary" },
        e(7, "user", [{ type: "text", text: "[Request interrupted by user]" }]),
        { line: 8, type: "system", subtype: "turn_duration", durationMs: 65_000 },
        { line: 9, type: "progress" },
        e(10, "user", "summary", { isCompactSummary: true }),
      ],
      [{ agentId: "a1", toolUseId: "t2", status: "completed", description: "Search the logs" }],
    );
    expect(items.map((i) => i.kind)).toEqual(["user", "thinking", "agent", "tool", "subagent", "user", "mark", "mark", "duration"]);
    expect(items[0]).toMatchObject({ text: "Fix the build", at: Date.parse("2026-01-01T00:00:00Z") });
    expect(items[3]).toMatchObject({ name: "Bash", summary: "make", result: { text: "error: x", error: true } });
    expect(items[4]).toMatchObject({ description: "Search the logs", status: "completed", agentType: "explore" });
    expect(items[5]).toMatchObject({ text: "see", images: [{ line: 5, block: 1 }] });
    expect(items.filter((i) => i.kind === "mark").map((i) => (i as { mark: string }).mark)).toEqual(["compaction", "interrupted"]);
  });

  // a subagent's row: the daemon's word wins unless it still says running after the result arrived
  it.each<[string, Subagent[], unknown[] | null, string, string | undefined]>([
    ["no list, no result", [], null, "running", undefined],
    ["no list, result", [], [{ type: "tool_result", tool_use_id: "t9", content: "found 2" }], "completed", undefined],
    ["no list, failed result", [], [{ type: "tool_result", tool_use_id: "t9", is_error: true, content: "boom" }], "failed", undefined],
    ["running, no result", [{ agentId: "a9", toolUseId: "t9", status: "running" }], null, "running", "a9"],
    ["running, result arrived", [{ agentId: "a9", toolUseId: "t9", status: "running" }], [{ type: "tool_result", tool_use_id: "t9", content: "ok" }], "completed", "a9"],
    ["killed, result arrived", [{ agentId: "a9", toolUseId: "t9", status: "killed" }], [{ type: "tool_result", tool_use_id: "t9", content: "ok" }], "killed", "a9"],
    ["idle teammate", [{ agentId: "a9", toolUseId: "t9", status: "idle" }], null, "idle", "a9"],
    ["matched by agent id", [{ agentId: "t9", status: "stopped" }], null, "stopped", "t9"],
    ["another tool's result", [], [{ type: "tool_result", tool_use_id: "t8", content: "x" }], "running", undefined],
  ])("subagent state: %s", (_name, subs, result, status, agentId) => {
    const entries = [e(1, "assistant", [{ type: "tool_use", id: "t9", name: "Agent", input: { description: "d" } }])];
    if (result) entries.push(e(2, "user", result));
    const item = chatItems(entries, subs).find((i) => i.kind === "subagent");
    expect(item).toMatchObject({ status, agentId });
  });

  it("ignores malformed entries", () => {
    expect(chatItems([e(1, "assistant", 42), e(2, "user", [null, { type: "tool_result" }]), { line: 3, type: "system", subtype: "turn_duration", durationMs: "x" }] as never)).toEqual([]);
  });

  it.each([[4_000, "4s"], [65_000, "1m 5s"], [3_720_000, "1h 2m"]])("duration %i", (ms, want) => expect(formatDuration(ms)).toBe(want));
});
