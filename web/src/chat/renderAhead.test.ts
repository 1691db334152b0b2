import { describe, expect, it } from "vitest";
import { nearestOutside, RenderAhead, type IdleClock } from "./renderAhead";

describe("rows outside the view, nearest first", () => {
  it.each([
    { name: "middle", first: 10, last: 12, count: 30, reach: 3, want: [9, 13, 8, 14, 7, 15] },
    { name: "at the top", first: 0, last: 2, count: 30, reach: 2, want: [3, 4] },
    { name: "at the bottom", first: 27, last: 29, count: 30, reach: 2, want: [26, 25] },
    { name: "whole list shown", first: 0, last: 4, count: 5, reach: 3, want: [] },
    { name: "empty list", first: 0, last: -1, count: 0, reach: 3, want: [] },
  ])("$name", ({ first, last, count, reach, want }) => {
    expect(nearestOutside(first, last, count, reach)).toEqual(want);
  });
});

/** A clock whose paints and idle periods the test hands out, each idle period with a given idle time. */
function fakeClock() {
  let t = 0;
  const waiting: Array<(d: { timeRemaining(): number; didTimeout: boolean }) => void> = [];
  const paints: Array<() => void> = [];
  const clock: IdleClock = {
    now: () => t,
    afterPaint: (fn) => {
      paints.push(fn);
      return () => paints.splice(paints.indexOf(fn), 1);
    },
    whenIdle: (fn) => {
      waiting.push(fn);
      return () => waiting.splice(waiting.indexOf(fn), 1);
    },
  };
  const idle = (ms: number, didTimeout = false) => {
    const fn = waiting.shift();
    if (!fn) return false;
    const end = t + ms;
    fn({ timeRemaining: () => Math.max(0, end - t), didTimeout });
    return true;
  };
  const paint = () => {
    for (const fn of paints.splice(0)) fn();
  };
  return { clock, idle, paint, advance: (ms: number) => (t += ms), pending: () => waiting.length, paintsWaited: () => paints.length };
}

describe("work ahead waits for the view to paint", () => {
  it("asks for no idle time before the first paint, then works the latest plan", () => {
    const c = fakeClock();
    const ahead = new RenderAhead(c.clock);
    const done: string[] = [];
    ahead.plan([() => done.push("a")]);
    ahead.plan([() => done.push("b"), () => done.push("c")]);
    expect(c.pending()).toBe(0);
    expect(c.paintsWaited()).toBe(1);
    expect(c.idle(50)).toBe(false);
    c.paint();
    c.idle(50);
    expect(done).toEqual(["b", "c"]);
    // painted once is enough: later plans go straight to idle time
    ahead.plan([() => done.push("d")]);
    expect(c.paintsWaited()).toBe(0);
    c.idle(50);
    expect(done).toEqual(["b", "c", "d"]);
  });

  it.each([
    { name: "stopped before the paint", act: (a: RenderAhead) => a.stop() },
    { name: "planned empty before the paint", act: (a: RenderAhead) => a.plan([]) },
  ])("does nothing when $name", ({ act }) => {
    const c = fakeClock();
    const ahead = new RenderAhead(c.clock);
    const done: string[] = [];
    ahead.plan([() => done.push("a")]);
    act(ahead);
    c.paint();
    expect(c.idle(50)).toBe(false);
    expect(done).toEqual([]);
  });
});

describe("work ahead in idle time", () => {
  it("runs jobs in order within each idle period and carries the rest to the next", () => {
    const c = fakeClock();
    const ahead = new RenderAhead(c.clock);
    const done: number[] = [];
    // each job takes 3 ms
    ahead.plan([1, 2, 3, 4, 5].map((n) => () => (done.push(n), c.advance(3))));
    c.paint();
    expect(done).toEqual([]);
    c.idle(5);
    expect(done).toEqual([1, 2]);
    c.idle(5);
    expect(done).toEqual([1, 2, 3, 4]);
    c.idle(50);
    expect(done).toEqual([1, 2, 3, 4, 5]);
    expect(c.pending()).toBe(0);
  });

  it("does a short slice when no idle period came in time", () => {
    const c = fakeClock();
    const ahead = new RenderAhead(c.clock);
    const done: number[] = [];
    ahead.plan([1, 2, 3, 4].map((n) => () => (done.push(n), c.advance(3))));
    c.paint();
    c.idle(0, true);
    expect(done).toEqual([1, 2]);
    expect(c.pending()).toBe(1);
  });

  it("replaces what is left when the view moves, and stops", () => {
    const c = fakeClock();
    const ahead = new RenderAhead(c.clock);
    const done: string[] = [];
    ahead.plan(["a", "b", "c"].map((n) => () => (done.push(n), c.advance(3))));
    c.paint();
    c.idle(4);
    ahead.plan(["x", "y"].map((n) => () => (done.push(n), c.advance(3))));
    // one request for idle time at a time
    expect(c.pending()).toBe(1);
    c.idle(50);
    expect(done).toEqual(["a", "b", "x", "y"]);
    ahead.plan([() => done.push("late")]);
    ahead.stop();
    expect(c.idle(50)).toBe(false);
    expect(done).not.toContain("late");
  });

  it("goes on past a job that throws", () => {
    const c = fakeClock();
    const ahead = new RenderAhead(c.clock);
    const done: number[] = [];
    ahead.plan([
      () => done.push(1),
      () => {
        throw new Error("bad entry");
      },
      () => done.push(3),
    ]);
    c.paint();
    c.idle(10);
    expect(done).toEqual([1, 3]);
  });
});
