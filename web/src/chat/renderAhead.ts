// Work for entries just outside the view, done while the page is idle, so an
// entry scrolling in finds its render made and its frame only mounts it.

/**
 * Row indices outside the rendered range [first, last], nearest first and
 * alternating above and below (above first: a reader more often scrolls back),
 * at most `reach` on each side.
 */
export function nearestOutside(first: number, last: number, count: number, reach: number): number[] {
  const out: number[] = [];
  for (let d = 1; d <= reach; d++) {
    if (first - d >= 0) out.push(first - d);
    if (last + d < count) out.push(last + d);
  }
  return out;
}

export interface IdleClock {
  now(): number;
  /** Runs `fn` once the page has painted what it shows now; returns a cancel. */
  afterPaint(fn: () => void): () => void;
  /** Runs `fn` when the page is next idle (or after `timeoutMs` at the latest); returns a cancel. */
  whenIdle(fn: (deadline: { timeRemaining(): number; didTimeout: boolean }) => void, timeoutMs: number): () => void;
}

export const pageClock: IdleClock = {
  now: () => performance.now(),
  afterPaint: (fn) => {
    // the second frame's callbacks run once the first frame has been painted
    let id = requestAnimationFrame(() => {
      id = requestAnimationFrame(fn);
    });
    return () => cancelAnimationFrame(id);
  },
  whenIdle: (fn, timeoutMs) => {
    if (typeof requestIdleCallback === "function") {
      const id = requestIdleCallback(fn, { timeout: timeoutMs });
      return () => cancelIdleCallback(id);
    }
    const id = setTimeout(() => fn({ timeRemaining: () => 0, didTimeout: true }), 0);
    return () => clearTimeout(id);
  },
};

/** Past its idle time, a slice still does this much: the work is what the next frames would do anyway. */
const FORCED_SLICE_MS = 4;
/** How long the work may wait for an idle period before it runs anyway. */
const WAIT_MS = 150;

/**
 * Runs jobs in idle slices; `plan` replaces what is left (the view moved). Jobs already done should cost only a check.
 * Nothing runs before the view has painted once: an idle period right after it mounts still falls
 * before the reader sees it, and the entries they see first need no work ahead.
 */
export class RenderAhead {
  private jobs: Array<() => void> = [];
  private cancel: (() => void) | null = null;
  private painted = false;

  constructor(private readonly clock: IdleClock = pageClock) {}

  plan(jobs: Array<() => void>): void {
    this.jobs = [...jobs].reverse();
    if (this.jobs.length === 0 || this.cancel) return;
    if (this.painted) this.schedule();
    else
      this.cancel = this.clock.afterPaint(() => {
        this.cancel = null;
        this.painted = true;
        if (this.jobs.length > 0) this.schedule();
      });
  }

  stop(): void {
    this.jobs = [];
    this.cancel?.();
    this.cancel = null;
  }

  private schedule(): void {
    this.cancel = this.clock.whenIdle((deadline) => {
      this.cancel = null;
      const start = this.clock.now();
      const left = () => (deadline.didTimeout ? FORCED_SLICE_MS - (this.clock.now() - start) : deadline.timeRemaining());
      while (this.jobs.length > 0 && left() > 0) {
        const job = this.jobs.pop()!;
        try {
          job();
        } catch {
          // the entry renders (and reports) its own failure when it mounts
        }
      }
      if (this.jobs.length > 0) this.schedule();
    }, WAIT_MS);
  }
}
