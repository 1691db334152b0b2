import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { overallState, parseDoctor, refreshDoctor, type DoctorSocket } from "./doctor";

const feature = (status: string) => ({ id: "diff", name: "Diff", about: "a", status, detail: "d" });
const report = (statuses: string[]) => ({ version: "0.5.0", features: statuses.map(feature), checks: [], fixes: [] });

describe("doctor report", () => {
  it.each([
    [["ok", "info", "off"], "ok"],
    [["ok", "warn"], "warn"],
    [["warn", "fail"], "fail"],
  ])("features %j read as %s", (statuses, want) => expect(overallState(parseDoctor(report(statuses))!)).toBe(want));

  it.each([
    ["a bad status", { ...report(["ok"]), features: [feature("great")] }],
    ["no version", { ...report(["ok"]), version: 3 }],
    ["fixes that are not numbers", { ...report([]), features: [{ ...feature("ok"), fixes: ["1"] }] }],
    ["a check without a subject", { ...report([]), checks: [{ group: "g", status: "ok", detail: "" }] }],
    ["not an object", "doctor"],
  ])("ignores %s", (_name, v) => expect(parseDoctor(v)).toBeNull());
});

describe("doctor refresh", () => {
  let sock: DoctorSocket & { closed: boolean; url: string };
  const factory = (url: string) => (sock = { url, closed: false, onclose: null, onerror: null, onmessage: null, close() { this.closed = true; } });
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("succeeds on the first message with a doctor record and closes the socket", async () => {
    const p = refreshDoctor("u@h", factory);
    expect(sock.url).toMatch(/\/gateway\/hosts\/u%40h\/events\?doctor=refresh$/);
    sock.onmessage!({ data: '{"servers":[]}' });
    sock.onmessage!({ data: JSON.stringify({ doctor: report(["ok"]) }) });
    await expect(p).resolves.toMatchObject({ version: "0.5.0" });
    expect(sock.closed).toBe(true);
  });

  it.each([
    ["closes", () => sock.onclose!({})],
    ["stays silent for 20 s", () => vi.advanceTimersByTime(20_000)],
    ["sends a malformed record", () => sock.onmessage!({ data: JSON.stringify({ doctor: { version: 1 } }) })],
  ])("ends with no report when the daemon %s", async (_name, end) => {
    const p = refreshDoctor("", factory);
    sock.onmessage!({ data: '{"servers":[]}' });
    end();
    await expect(p).resolves.toBeNull();
    expect(sock.closed).toBe(true);
  });

  it("fails when the socket fails", async () => {
    const p = refreshDoctor("", factory);
    sock.onerror!({});
    await expect(p).rejects.toThrow("failed");
  });
});
