import { describe, expect, it } from "vitest";
import { hasRailPin, parseRailPins, pinnedIn, pinTerminal, railPins, withPin } from "./railPins";
import { KEYS, readJSON } from "../storage/storage";

describe("stored rail pins", () => {
  it.each([
    ["nothing", undefined, {}],
    ["a list", ["zorvi:1"], {}],
    ["a pin per workspace", { "|": { zorvi: "zorvi:1", api: "%4" } }, { "|": { zorvi: "zorvi:1", api: "%4" } }],
    ["junk values dropped", { "|": { zorvi: 7, api: "", "": "x", notes: "notes:1" }, "h|tmux": "zorvi:1" }, { "|": { notes: "notes:1" } }],
    ["a host left with nothing", { "me@box|": { a: null } }, {}],
  ])("%s", (_, stored, want) => {
    expect(parseRailPins(stored)).toEqual(want);
  });
});

describe("pinning per workspace", () => {
  it.each([
    // pins, host, mux, workspace, node, result
    [{}, "", "", "zorvi", "zorvi:2", { "|": { zorvi: "zorvi:2" } }],
    [{ "|": { zorvi: "zorvi:2" } }, "", "", "api", "api:1", { "|": { zorvi: "zorvi:2", api: "api:1" } }],
    [{ "|": { zorvi: "zorvi:2" } }, "", "", "zorvi", "%7", { "|": { zorvi: "%7" } }],
    [{ "|": { zorvi: "zorvi:2" } }, "me@box", "tmux", "zorvi", "zorvi:1", { "|": { zorvi: "zorvi:2" }, "me@box|tmux": { zorvi: "zorvi:1" } }],
    [{ "|": { zorvi: "zorvi:2", api: "api:1" } }, "", "", "zorvi", null, { "|": { api: "api:1" } }],
    [{ "|": { zorvi: "zorvi:2" } }, "", "", "zorvi", null, {}],
  ] as const)("%j: %s|%s %s → %s", (pins, host, mux, space, node, want) => {
    expect(withPin(pins, host, mux, space, node)).toEqual(want);
  });

  it("a pin is found by its workspace only", () => {
    const pins = { "|": { zorvi: "zorvi:2" } };
    expect(pinnedIn(pins, "", "", "zorvi")).toBe("zorvi:2");
    expect(pinnedIn(pins, "", "", "api")).toBeNull();
    expect(pinnedIn(pins, "", "tmux", "zorvi")).toBeNull();
    expect(pinnedIn(pins, "", "", undefined)).toBeNull();
  });

  it("pinning is stored and read back as after a reload", () => {
    pinTerminal("me@box", "", "api", "api:2");
    pinTerminal("", "", "zorvi", "zorvi:3");
    expect(parseRailPins(readJSON(KEYS.railPins))).toEqual(railPins.get());
    expect(hasRailPin("me@box", "", "api")).toBe(true);
    pinTerminal("me@box", "", "api", null);
    expect(readJSON(KEYS.railPins)).toEqual({ "|": { zorvi: "zorvi:3" } });
    expect(hasRailPin("me@box", "", "api")).toBe(false);
  });
});
