import { describe, expect, it } from "vitest";
import { composeTarget, daemonAddress, normalizeTarget, parsePort, splitTarget } from "./hostTarget";

describe("daemon port field", () => {
  it.each([
    ["1", 1],
    ["24543", 24543],
    ["65535", 65535],
    ["00080", 80],
    ["0", null],
    ["65536", null],
    ["99999", null],
    ["123456", null],
    ["", null],
    ["80a", null],
    [" 80", null],
    ["-1", null],
  ])("%j → %j", (text, want) => {
    expect(parsePort(text)).toBe(want);
  });
});

describe("composing a target from the add-machine fields", () => {
  it.each([
    ["devbox", "", { ok: true, target: "devbox" }],
    ["  me@devbox:2222 ", "", { ok: true, target: "me@devbox:2222" }],
    ["devbox", "24543", { ok: true, target: "devbox" }],
    ["devbox", "24600", { ok: true, target: "devbox#24600" }],
    ["devbox", "0", { ok: false, error: "badPort" }],
    ["devbox", "65536", { ok: false, error: "badPort" }],
    ["devbox", "12ab", { ok: false, error: "badPort" }],
    ["", "24600", { ok: false, error: "emptyHost" }],
    ["dev box", "", { ok: false, error: "badHost" }],
    ["dev#box", "", { ok: false, error: "badHost" }],
  ])("%j + %j", (ssh, port, want) => {
    expect(composeTarget(ssh, port)).toEqual(want);
  });
});

describe("normalising stored targets", () => {
  it.each([
    ["", ""],
    ["devbox#24543", "devbox"],
    ["me@devbox:22#24543", "me@devbox:22"],
    ["devbox#24600", "devbox#24600"],
    ["devbox#0", null],
    ["devbox#65536", null],
    ["devbox#", null],
  ])("%j → %j", (raw, want) => {
    expect(normalizeTarget(raw)).toBe(want);
  });
});

describe("splitting for display at the last #", () => {
  it.each([
    ["devbox", "devbox", 24543, "127.0.0.1:24543"],
    ["me@devbox:2222#24600", "me@devbox:2222", 24600, "127.0.0.1:24600"],
    ["odd#name#9000", "odd#name", 9000, "127.0.0.1:9000"],
  ])("%j", (target, ssh, port, addr) => {
    expect(splitTarget(target)).toEqual({ ssh, port });
    expect(daemonAddress(target)).toBe(addr);
  });
});
