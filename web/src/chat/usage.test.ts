import { describe, expect, it } from "vitest";
import { headerAccounts, isWarning, mergeUsage, paceOf, readUsage, windowLength, type UsageRecord } from "./usage";

const H = 3_600_000;
const now = 1_700_000_000_000;
const rec = (agent: string, accountId: string, used: number[], capturedAt = now, label = accountId): UsageRecord => ({
  agent, accountId, accountLabel: label, capturedAt, windows: used.map((u, i) => ({ label: i ? "7d" : "5h", usedPercentage: u })),
});

describe("usage pace", () => {
  it.each([
    ["5h resetting in 4 h at 40 % is over", "5h", 40, 4 * H, "over"],
    ["5h resetting in 4 h at 22 % is on", "5h", 22, 4 * H, "on"],
    ["5h resetting in 4 h at 10 % is under", "5h", 10, 4 * H, "under"],
    ["barely started and over: no pace", "5h", 30, 5 * H - 60_000, null],
    ["barely started and under still shows", "5h", 0, 4 * H, "under"],
    ["no length", "weekly", 50, H, null],
    ["reset in the past counts as a full window", "1h", 99, -H, "on"],
    ["days and hours add up", "1d12h", 56, 18 * H, "over"],
  ])("%s", (_, label, used, resetIn, want) => {
    expect(paceOf({ label, usedPercentage: used, resetsAt: now + resetIn }, now)).toBe(want);
  });
  it("no reset time, no pace", () => expect(paceOf({ label: "5h", usedPercentage: 90 }, now)).toBeNull());
  it("lengths", () => expect([windowLength("5h"), windowLength("7d"), windowLength("90m"), windowLength("x")]).toEqual([5 * H, 168 * H, 1.5 * H, 0]));
  it("the warning starts at 80 %", () => expect([isWarning(79.9), isWarning(80)]).toEqual([false, true]));
});

describe("merging usage across hosts", () => {
  it("keeps the newest per account, drops 3-day-old records, orders by agent, label, id", () => {
    const merged = mergeUsage(
      [
        [rec("codex", "c1", [10], now - 1000), rec("mystery", "m", [5]), rec("claude-code", "b", [1], now, "Work")],
        [rec("codex", "c1", [60], now), rec("claude-code", "a", [2], now, "Work"), rec("gemini", "old", [1], now - 259_200_001)],
        [rec("claude-code", "z", [3], now, "Home")],
      ],
      now,
    );
    expect(merged.map((r) => `${r.agent}/${r.accountId}`)).toEqual(["claude-code/z", "claude-code/a", "claude-code/b", "codex/c1", "mystery/m"]);
    expect(merged.find((r) => r.accountId === "c1")!.windows[0]!.usedPercentage).toBe(60);
  });

  it("the header shows the two highest, ties by agent order then list order", () => {
    const ordered = mergeUsage([[rec("codex", "x", [50]), rec("claude-code", "y", [10, 50]), rec("claude-code", "w", [20]), rec("opencode", "v", [90])]], now);
    expect(headerAccounts(ordered).map((r) => r.accountId)).toEqual(["v", "y"]);
  });

  it("reads records from the stream, skipping broken ones", () => {
    const got = readUsage([
      { accountId: "a", accountLabel: "A", agent: "codex", capturedAt: "2023-11-14T22:13:20Z", windows: [{ label: "5h", usedPercentage: 3, resetsAt: 1_700_000_100 }, { label: 5 }] },
      { accountId: "b", agent: "codex" },
      "junk",
    ]);
    expect(got).toEqual([{ accountId: "a", accountLabel: "A", agent: "codex", capturedAt: now, windows: [{ label: "5h", usedPercentage: 3, resetsAt: 1_700_000_100_000 }] }]);
  });
});
