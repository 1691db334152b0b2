import { describe, expect, it } from "vitest";
import { waitUntilBooted } from "./simulatorBoot";

/** A clock that only moves when the waiter sleeps or a read takes time. */
function run(states: (string | Error | undefined)[], readMs = 0) {
  let now = 0;
  const readAt: number[] = [];
  const clock = { now: () => now, sleep: async (ms: number) => void (now += ms) };
  const read = async () => {
    readAt.push(now);
    now += readMs;
    const s = states[Math.min(readAt.length - 1, states.length - 1)];
    if (s instanceof Error) throw s;
    return s;
  };
  return waitUntilBooted(read, clock).then((booted) => ({ booted, readAt, endedAt: now }));
}

describe("waiting for a simulator to boot", () => {
  it.each([
    ["already booted at the first read", ["Booted"], 0, true, [0]],
    ["booted on the fourth read, 1.5 s apart", ["Booting", "Booting", "Shutdown", "Booted"], 0, true, [0, 1500, 3000, 4500]],
    ["failed reads count as not yet", [new Error("busy"), undefined, "Booted"], 0, true, [0, 1500, 3000]],
  ] as const)("%s", async (_, states, readMs, booted, readAt) => {
    const r = await run([...states], readMs);
    expect(r.booted).toBe(booted);
    expect(r.readAt).toEqual(readAt);
  });

  it.each([
    ["a simulator that stays booting", ["Booting"], 0],
    ["a simulator the host no longer lists", [undefined], 0],
    ["reads that fail every time", [new Error("down")], 0],
    ["slow reads", ["Booting"], 700],
  ] as const)("gives up after 120 s: %s", async (_, states, readMs) => {
    const r = await run([...states], readMs);
    expect(r.booted).toBe(false);
    expect(r.readAt[0]).toBe(0);
    // one read every 1.5 s of waiting, the last one at the end of the budget
    expect(r.readAt.at(-1)).toBeGreaterThanOrEqual(120_000 - 1500);
    expect(r.endedAt).toBeLessThanOrEqual(120_000 + readMs);
    for (let i = 1; i < r.readAt.length; i++) expect(r.readAt[i] - r.readAt[i - 1]).toBeLessThanOrEqual(1500 + readMs);
  });

  it("reads 81 times at 0, 1.5 s, … 120 s when nothing comes up", async () => {
    const r = await run(["Booting"]);
    expect(r.readAt).toEqual(Array.from({ length: 81 }, (_, i) => i * 1500));
  });
});
