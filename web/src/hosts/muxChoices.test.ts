import { describe, expect, it } from "vitest";
import { muxOptions, optionIdOf, sameMux, storedChoiceOf } from "./muxChoices";

const list = [
  { id: "tmux", active: true },
  { id: "tmux:work", active: false },
  { id: "herdr:default", active: false },
  { id: "tmux", active: false },
  { id: "", active: false },
];

describe("multiplexer choices", () => {
  it("lists each multiplexer once, the daemon's own marked, with no separate default entry", () => {
    expect(muxOptions(list)).toEqual([
      { id: "tmux", label: "tmux", isDefault: true },
      { id: "tmux:work", label: "tmux:work", isDefault: false },
      { id: "herdr:default", label: "herdr", isDefault: false },
    ]);
  });

  it.each([
    ["", "tmux"],
    ["tmux", "tmux"],
    ["herdr:default", "herdr:default"],
  ])("stored %j shows as %s", (stored, want) => {
    expect(optionIdOf(stored, list)).toBe(want);
  });

  it.each([
    ["tmux", ""],
    ["tmux:work", "tmux:work"],
  ])("picking %s stores %j", (id, want) => {
    expect(storedChoiceOf(id, list)).toBe(want);
  });

  it.each([
    ["", "tmux", "tmux", true],
    ["tmux", "", "tmux", true],
    ["", "", "", true],
    ["", "tmux:work", "tmux", false],
    ["", "tmux", "", false],
    ["herdr:default", "herdr:default", "tmux", true],
  ])("%j and %j with the daemon on %j: same %s", (a, b, active, want) => {
    expect(sameMux(a, b, active)).toBe(want);
  });
});
