// Waiting for a simulator that was just booted or rebooted to come up.

export const BOOT_POLL_MS = 1_500;
export const BOOT_BUDGET_MS = 120_000;

export interface BootClock {
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

const realClock: BootClock = { now: () => Date.now(), sleep: (ms) => new Promise((r) => setTimeout(r, ms)) };

/**
 * Reads the simulator's state every 1.5 s until it is "Booted" (true) or 120 s
 * have passed (false). A failed read counts as "not yet": the daemon may be
 * busy with the boot itself.
 */
export async function waitUntilBooted(readState: () => Promise<string | undefined>, clock: BootClock = realClock): Promise<boolean> {
  const deadline = clock.now() + BOOT_BUDGET_MS;
  for (;;) {
    const state = await readState().catch(() => undefined);
    if (state === "Booted") return true;
    const left = deadline - clock.now();
    if (left <= 0) return false;
    await clock.sleep(Math.min(BOOT_POLL_MS, left));
  }
}
