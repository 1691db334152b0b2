import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Manifest } from "../desktop/desktopUpdate";
import { FOCUS_AFTER_MS, HookFeed, PERIOD_MS } from "./hookFeed";
import { KEYS } from "../storage/storage";

const MIN = 60_000;
const HOUR = 60 * MIN;
const feed: Manifest = { latest: "0.6.0", releases: [{ version: "0.6.0", notes: "new" }] };

type Step =
  | ["use"] | ["focus"] | ["sheet"] | ["host", string]
  | ["wait", number]
  /** lets the check that is running finish */
  | ["answer"];

/** A feed whose fetches and version look-ups wait until a step answers them. */
function harness(opts: { fail?: boolean } = {}) {
  const waiting: Array<() => void> = [];
  const asked: string[] = [];
  let fetches = 0;
  const deps = {
    now: () => Date.now(),
    fetchManifest: () => {
      fetches++;
      return new Promise<Manifest>((ok, bad) => waiting.push(() => (opts.fail ? bad(new Error("502")) : ok(feed))));
    },
    daemonVersion: (host: string) => {
      asked.push(host);
      return Promise.resolve(host === "" ? "0.5.0" : "0.6.0");
    },
  };
  const f = new HookFeed(deps);
  return {
    f,
    asked,
    fetches: () => fetches,
    async run(steps: Step[]) {
      for (const s of steps) {
        if (s[0] === "use") f.use();
        else if (s[0] === "focus") f.focus();
        else if (s[0] === "sheet") f.sheetOpened();
        else if (s[0] === "host") f.setHost(s[1]);
        else if (s[0] === "wait") await vi.advanceTimersByTimeAsync(s[1]);
        else {
          waiting.splice(0).forEach((fn) => fn());
          await vi.advanceTimersByTimeAsync(0);
        }
      }
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("when the daemon feed is checked", () => {
  it.each<[string, Step[], number, string[]]>([
    ["nothing before a view needs it", [["focus"], ["wait", 7 * HOUR]], 0, []],
    ["once on first use, however often it is used", [["use"], ["answer"], ["use"], ["use"]], 1, [""]],
    ["again every 6 hours", [["use"], ["answer"], ["wait", PERIOD_MS - 1], ["answer"]], 1, [""]],
    ["again every 6 hours, twice", [["use"], ["answer"], ["wait", PERIOD_MS], ["answer"], ["wait", PERIOD_MS], ["answer"]], 3, ["", "", ""]],
    ["not on focus within the hour", [["use"], ["answer"], ["wait", 59 * MIN], ["focus"]], 1, [""]],
    ["on focus an hour after the last check", [["use"], ["answer"], ["wait", FOCUS_AFTER_MS], ["focus"], ["answer"]], 2, ["", ""]],
    ["when the sheet opens, even before first use", [["sheet"], ["answer"], ["sheet"], ["answer"]], 2, ["", ""]],
    ["when the active host changes", [["use"], ["answer"], ["host", "box"], ["answer"]], 2, ["", "box"]],
    ["not for a host change before first use", [["host", "box"]], 0, []],
    ["one at a time: triggers during a check join it", [["use"], ["sheet"], ["wait", FOCUS_AFTER_MS], ["focus"], ["sheet"], ["answer"]], 1, [""]],
    ["a check that ends after a host change starts another", [["use"], ["host", "box"], ["answer"], ["answer"]], 2, ["", "box"]],
    ["a sheet check pushes the 6-hour one back", [["use"], ["answer"], ["wait", 5 * HOUR], ["sheet"], ["answer"], ["wait", 2 * HOUR]], 2, ["", ""]],
  ])("%s", async (_name, steps, fetches, asked) => {
    const h = harness();
    await h.run(steps);
    expect(h.fetches()).toBe(fetches);
    expect(h.asked).toEqual(asked);
    h.f.dispose();
  });
});

describe("what the feed shows", () => {
  it("an update for an older daemon, forgotten on a host change until the new host answers", async () => {
    const h = harness();
    await h.run([["use"], ["answer"]]);
    expect(h.f.get()).toMatchObject({ version: "0.5.0", updateAvailable: true, failed: false, checking: false, manifest: feed });
    h.f.setHost("box");
    expect(h.f.get()).toMatchObject({ host: "box", version: null, updateAvailable: false, checking: true });
    await h.run([["answer"]]);
    expect(h.f.get()).toMatchObject({ version: "0.6.0", updateAvailable: false });
    h.f.dispose();
  });

  it("keeps a good manifest and shows the stored one before the first fetch", async () => {
    const h = harness();
    await h.run([["use"], ["answer"]]);
    const stored = JSON.parse(localStorage.getItem(KEYS.updateManifest)!);
    expect(stored).toEqual({ fetchedAt: Date.now(), manifest: feed });
    h.f.dispose();

    const later = harness({ fail: true });
    expect(later.f.get()).toMatchObject({ manifest: feed, fetchedAt: stored.fetchedAt });
    await later.run([["use"], ["answer"]]);
    // the last good copy stays and the feed is not marked failed
    expect(later.f.get()).toMatchObject({ manifest: feed, failed: false, updateAvailable: true });
    later.f.dispose();
  });

  it.each([
    ["nothing stored", null],
    ["a malformed stored copy", JSON.stringify({ fetchedAt: 5, manifest: { latest: 1 } })],
    ["a stored copy that is not JSON", "{"],
  ])("a failure with %s marks the feed failed", async (_n, stored) => {
    if (stored !== null) localStorage.setItem(KEYS.updateManifest, stored);
    const h = harness({ fail: true });
    expect(h.f.get().manifest).toBeNull();
    await h.run([["use"], ["answer"]]);
    expect(h.f.get()).toMatchObject({ failed: true, manifest: null, version: "0.5.0", updateAvailable: false });
    h.f.dispose();
  });
});
