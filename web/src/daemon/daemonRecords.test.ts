import { describe, expect, it } from "vitest";
import { failedResults, integrationState, parseIntegrations, parseSettings, parseUpdate } from "./daemonRecords";

describe("daemon records", () => {
  it("integrations keep only entries with a target and a status", () => {
    expect(parseIntegrations([{ target: "claude", status: "installed", extra: 1 }, { target: "", status: "x" }, { status: "missing" }, "codex", null])).toEqual([
      { target: "claude", status: "installed", extra: 1 },
    ]);
    expect(parseIntegrations({ target: "claude" })).toEqual([]);
  });

  it.each([
    ["installed", "installed"],
    ["outdated", "outdated"],
    ["missing", "missing"],
    ["not_found", "notFound"],
    ["broken", "other"],
  ])("status %s reads as %s", (s, want) => expect(integrationState(s)).toBe(want));

  it("failed install results carry the daemon's text", () => {
    expect(
      failedResults([{ target: "codex", ok: true }, { target: "gemini", ok: false, error: "not on PATH" }, { target: "x", ok: false, message: "m" }, { ok: false }, 5]),
    ).toEqual([
      { target: "gemini", ok: false, error: "not on PATH" },
      { target: "x", ok: false, error: "m" },
      { target: "", ok: false, error: "" },
    ]);
  });

  it.each<[string, unknown, unknown]>([
    ["a full record", { options: [{ name: "usage-collection", summary: "s", value: true, default: false, pending: true }], autoUpdate: "auto" },
      { options: [{ name: "usage-collection", summary: "s", value: true, default: false, pending: true }], autoUpdate: "auto" }],
    ["options without a boolean value are dropped; an unknown mode reads as none", { options: [{ name: "a", value: "on" }, { name: "b", value: false }], autoUpdate: "weekly" },
      { options: [{ name: "b", summary: "", value: false, default: false, pending: false }], autoUpdate: null }],
    ["no option list", { autoUpdate: "ask" }, null],
    ["not an object", [], null],
  ])("settings: %s", (_n, v, want) => expect(parseSettings(v)).toEqual(want));

  it.each<[string, unknown, unknown]>([
    ["latest without its v, unknown state as idle", { current: "0.5.0", latest: "v0.6.0", available: true, canApply: true, state: "sleeping", install: "script", mode: "ask" },
      { current: "0.5.0", latest: "0.6.0", available: true, mode: "ask", canApply: true, install: "script", state: "idle", error: "" }],
    ["an error and no latest", { current: "dev", state: "installing", error: "disk full" },
      { current: "dev", latest: null, available: false, mode: "", canApply: false, install: "", state: "installing", error: "disk full" }],
    ["no current version", { latest: "0.6.0" }, null],
  ])("update: %s", (_n, v, want) => expect(parseUpdate(v)).toEqual(want));
});
