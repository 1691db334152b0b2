import { afterEach, describe, expect, it, vi } from "vitest";
import { DESKTOP_FEED_PATH, desktopUpdateState, forgetDesktopUpdateState, restartToUpdate } from "./desktopUpdateCheck";
import { installFakeShell, type FakeShell } from "./testBridge";

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
  forgetDesktopUpdateState();
});

const feed = { latest: "0.5.2", releases: [{ version: "0.5.2", notes: "n" }, { version: "0.4.24", notes: "m" }] };
const answer = (status: number, body: unknown) => vi.fn(async () => new Response(JSON.stringify(body), { status }));

describe("desktop feed", () => {
  it.each<[string, Record<string, unknown>, ReturnType<typeof answer>, { latest: string; kind: string }]>([
    ["Linux below the successor downloads", { version: "0.4.23", os: "linux", arch: "x86_64" }, answer(200, feed), { latest: "0.5.2", kind: "download" }],
    ["x86-64 Mac restarts into the last release before it", { version: "0.4.23", os: "macos", arch: "x86_64" }, answer(200, feed), { latest: "0.4.24", kind: "restart" }],
    ["a failed answer offers nothing", { version: "0.4.23", os: "linux" }, answer(502, feed), { latest: "0.4.23", kind: "none" }],
    ["a malformed feed offers nothing", { version: "0.4.23", os: "linux" }, answer(200, { latest: 5 }), { latest: "0.4.23", kind: "none" }],
  ])("%s", async (_n, desktop, fetcher, want) => {
    shell = installFakeShell(desktop);
    const s = await desktopUpdateState(fetcher as unknown as typeof fetch);
    expect({ latest: s?.latest, kind: s?.updateKind }).toEqual(want);
    await desktopUpdateState(fetcher as unknown as typeof fetch);
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect((fetcher.mock.calls[0] as unknown[])[0]).toBe(DESKTOP_FEED_PATH);
  });

  it("is not fetched outside the shell", async () => {
    const fetcher = answer(200, feed);
    expect(await desktopUpdateState(fetcher as unknown as typeof fetch)).toBeNull();
    expect(fetcher).not.toHaveBeenCalled();
  });
});

describe("restart to update", () => {
  it("reports the missing shell, the shell's error, or success", async () => {
    expect(await restartToUpdate()).toBe("Not running in Zorvi Desktop");
    shell = installFakeShell();
    expect(await restartToUpdate()).toBeNull();
    expect(shell.calls.map((c) => c.command)).toEqual(["restart_to_update"]);
    shell.fail = true;
    expect(await restartToUpdate()).toBe("refused");
  });
});
